# The Linux installation (`cmake --install`) and its Debian package (CPack's DEB generator):
#   <prefix>/lib/orvanta/        the program, assets/icon.ico and tools/ with links to the system's
#                                ffmpeg, node and yt-dlp: the program knows this folder as its home
#                                by tools/ and assets/ beside it (config/paths.hpp)
#   <prefix>/bin/orvanta         a link to the program
#   <prefix>/share/              desktop entry, hicolor icons, AppStream metadata, manual page, docs
# The package is `orvanta_<version>_amd64.deb` (scripts/package-linux, or `cpack` in a build folder).

set(ORVANTA_HOMEPAGE "https://www.tessmar.com/")
set(ORVANTA_MAINTAINER "${ORVANTA_MAKER} <orvanta@tessmar.com>")
set(ORVANTA_DESKTOP_ID orvanta.desktop)
set(ORVANTA_METAINFO_ID com.tessmar.orvanta)
set(ORVANTA_INSTALL_DIR lib/orvanta)
set(ORVANTA_SYSTEM_TOOLS_DIR /usr/bin CACHE PATH
    "Folder of the system's ffmpeg, node and yt-dlp, linked from the installation's tools/")
set(ORVANTA_ICON_SIZES 16 24 32 48 64 128 256)
set(package_files ${CMAKE_CURRENT_BINARY_DIR}/packaging)

# The release's date in the changelog and the AppStream metadata: SOURCE_DATE_EPOCH when set, else
# the time of the last commit, else now.
set(release_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(release_epoch STREQUAL "")
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
            OUTPUT_VARIABLE release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
            RESULT_VARIABLE git_failed)
        if(git_failed)
            set(release_epoch "")
        endif()
    endif()
endif()
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT release_epoch STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} "${release_epoch}")
endif()
string(TIMESTAMP ORVANTA_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP ORVANTA_RELEASE_TIME "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP ORVANTA_COPYRIGHT_YEAR "%Y" UTC)
if(saved_epoch STREQUAL "")
    unset(ENV{SOURCE_DATE_EPOCH})
else()
    set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
endif()

configure_file(packaging/linux/orvanta.metainfo.xml.in
    ${package_files}/${ORVANTA_METAINFO_ID}.metainfo.xml @ONLY)
configure_file(packaging/linux/copyright.in ${package_files}/copyright @ONLY)
configure_file(packaging/linux/changelog.in ${package_files}/changelog @ONLY)

# Debian keeps manual pages and changelogs compressed, without the time in the gzip header.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
add_custom_command(OUTPUT ${package_files}/changelog.gz ${package_files}/orvanta.1.gz
    COMMAND ${GZIP_EXECUTABLE} -9nc ${package_files}/changelog > ${package_files}/changelog.gz
    COMMAND ${GZIP_EXECUTABLE} -9nc ${PROJECT_SOURCE_DIR}/packaging/linux/orvanta.1
        > ${package_files}/orvanta.1.gz
    DEPENDS ${package_files}/changelog ${PROJECT_SOURCE_DIR}/packaging/linux/orvanta.1
    VERBATIM)
set(package_outputs ${package_files}/changelog.gz ${package_files}/orvanta.1.gz)

# The theme's PNG icons come from assets/icon.ico through Qt's ICO reader (a small build-time tool):
# no image converter is needed beyond the Qt the window is built with.
if(ORVANTA_BUILD_GUI)
    add_executable(orvanta_render_icons packaging/linux/render_icons.cpp)
    target_link_libraries(orvanta_render_icons PRIVATE Qt6::Gui)
    set(icon_outputs)
    foreach(size IN LISTS ORVANTA_ICON_SIZES)
        list(APPEND icon_outputs ${package_files}/hicolor/${size}x${size}/apps/orvanta.png)
    endforeach()
    add_custom_command(OUTPUT ${icon_outputs}
        COMMAND orvanta_render_icons ${PROJECT_SOURCE_DIR}/assets/icon.ico ${package_files}/hicolor
            orvanta ${ORVANTA_ICON_SIZES}
        DEPENDS orvanta_render_icons ${PROJECT_SOURCE_DIR}/assets/icon.ico
        VERBATIM)
    list(APPEND package_outputs ${icon_outputs})
endif()
add_custom_target(orvanta_package_files ALL DEPENDS ${package_outputs})

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS orvanta RUNTIME DESTINATION ${ORVANTA_INSTALL_DIR})
# A stripped program still carries the compiler's notes; drop them as Debian's own builds do.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ORVANTA_INSTALL_DIR}/$<TARGET_FILE_NAME:orvanta>\"
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
")
install(FILES assets/icon.ico DESTINATION ${ORVANTA_INSTALL_DIR}/assets)
# Links, relative where they point into the same tree: the launcher to the program, and tools/ to the
# system's media tools (the program runs tools/<name>, as it does in every installation).
install(CODE "
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    set(root \"\$ENV{DESTDIR}\${prefix}\")
    set(links \"bin/orvanta=../${ORVANTA_INSTALL_DIR}/orvanta\")
    foreach(tool IN ITEMS ffmpeg node yt-dlp)
        file(RELATIVE_PATH target \"\${prefix}/${ORVANTA_INSTALL_DIR}/tools\" \"${ORVANTA_SYSTEM_TOOLS_DIR}/\${tool}\")
        list(APPEND links \"${ORVANTA_INSTALL_DIR}/tools/\${tool}=\${target}\")
    endforeach()
    foreach(entry IN LISTS links)
        string(REPLACE \"=\" \";\" entry \"\${entry}\")
        list(GET entry 0 link)
        list(GET entry 1 target)
        get_filename_component(folder \"\${root}/\${link}\" DIRECTORY)
        file(MAKE_DIRECTORY \"\${folder}\")
        file(REMOVE \"\${root}/\${link}\")
        message(STATUS \"Installing: \${root}/\${link} -> \${target}\")
        file(CREATE_LINK \"\${target}\" \"\${root}/\${link}\" SYMBOLIC)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${root}/\${link}\")
    endforeach()
")
if(ORVANTA_BUILD_GUI)
    # The window's and the command line's English texts, found beside the program.
    install(FILES ${ORVANTA_QM_FILES} DESTINATION ${ORVANTA_INSTALL_DIR}/translations)
    install(FILES packaging/linux/${ORVANTA_DESKTOP_ID} DESTINATION share/applications)
    install(DIRECTORY ${package_files}/hicolor DESTINATION share/icons)
    install(FILES packaging/linux/orvanta.svg DESTINATION share/icons/hicolor/scalable/apps)
    install(FILES ${package_files}/${ORVANTA_METAINFO_ID}.metainfo.xml DESTINATION share/metainfo)
endif()
install(FILES ${package_files}/orvanta.1.gz DESTINATION share/man/man1)
install(FILES ${package_files}/copyright ${package_files}/changelog.gz DESTINATION share/doc/orvanta)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvanta)
set(CPACK_PACKAGE_VENDOR ${ORVANTA_MAKER})
set(CPACK_PACKAGE_CONTACT ${ORVANTA_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "video downloader for Bilibili, YouTube and Douyin")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
Orvanta is a desktop program that downloads videos from Bilibili, YouTube
and Douyin. Paste a link or a whole share text, pick a video quality and an
audio track, and the download joins a job queue that survives restarts. It
runs the system's yt-dlp, FFmpeg and Node.js; Douyin's verification opens
Chromium.

Orvanta 是下载B站、YouTube和抖音视频的桌面程序。粘贴链接或整段分享文字，
选择画质和音轨，下载任务即进入队列，程序重启后仍会保留。下载使用系统的
yt-dlp、FFmpeg和Node.js，抖音验证会打开Chromium浏览器。]])
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORVANTA_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ORVANTA_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries from dpkg-shlibdeps; the media tools by name. A yt-dlp too old for the options the
# program passes is named by the health check (and by --self-test), not refused here: Debian 12's
# own is such a one.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, nodejs, yt-dlp")
# Chromium for the Douyin verification, a font for the Chinese window, Qt's own dialogs in Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "chromium, fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Installed with DESTDIR under the final prefix, so that the links above are computed for /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

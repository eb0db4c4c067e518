<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>BatchDialog</name>
    <message>
        <source>选中条目后可查看输入地址或失败原因。</source>
        <translation>Select a row to see its link or why it failed.</translation>
    </message>
    <message>
        <source>这是 B站链接，请在 B站页使用批量下载。</source>
        <translation>This is a Bilibili link. Use batch download on the Bilibili page.</translation>
    </message>
    <message>
        <source>这是 YouTube 链接，请在 YouTube 页使用批量下载。</source>
        <translation>This is a YouTube link. Use batch download on the YouTube page.</translation>
    </message>
    <message>
        <source>这是抖音链接，请在抖音页使用批量下载。</source>
        <translation>This is a Douyin link. Use batch download on the Douyin page.</translation>
    </message>
    <message>
        <source>B站视频批量解析</source>
        <translation>Batch download – Bilibili</translation>
    </message>
    <message>
        <source>YouTube批量解析</source>
        <translation>Batch download – YouTube</translation>
    </message>
    <message>
        <source>抖音视频批量解析</source>
        <translation>Batch download – Douyin</translation>
    </message>
    <message numerus="yes">
        <source>，已合并 %n 个重复链接</source>
        <translation>
            <numerusform>, %n duplicate merged</numerusform>
            <numerusform>, %n duplicates merged</numerusform>
        </translation>
    </message>
    <message>
        <source>解析失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>批量解析与下载</source>
        <translation>Batch parse and download</translation>
    </message>
    <message>
        <source>一行一个，单次最多 %1 个</source>
        <translation>One link per line, up to %1 at a time</translation>
    </message>
    <message>
        <source>开始批量解析</source>
        <translation>Parse all</translation>
    </message>
    <message>
        <source>粘贴</source>
        <translation>Paste</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>输出格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>等待输入</source>
        <translation>Waiting for links</translation>
    </message>
    <message>
        <source>输入内容</source>
        <translation>Input</translation>
    </message>
    <message>
        <source>视频</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>默认画质</source>
        <translation>Quality</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>全部加入下载队列</source>
        <translation>Add all to queue</translation>
    </message>
    <message numerus="yes">
        <source>已识别 %n 个链接</source>
        <translation>
            <numerusform>%n link found</numerusform>
            <numerusform>%n links found</numerusform>
        </translation>
    </message>
    <message>
        <source>等待解析</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>剪贴板为空。</source>
        <translation>The clipboard is empty.</translation>
    </message>
    <message>
        <source>已打开列表</source>
        <translation>List opened</translation>
    </message>
    <message numerus="yes">
        <source>已打开 %n 个列表，请在列表中选择要下载的视频。</source>
        <translation>
            <numerusform>Opened %n list. Choose the videos to download there.</numerusform>
            <numerusform>Opened %n lists. Choose the videos to download there.</numerusform>
        </translation>
    </message>
    <message>
        <source>这些链接属于其他平台，请在对应平台页使用批量下载。</source>
        <translation>These links belong to other platforms. Use batch download on their own pages.</translation>
    </message>
    <message numerus="yes">
        <source>准备解析 %n 个视频</source>
        <translation>
            <numerusform>Parsing %n video</numerusform>
            <numerusform>Parsing %n videos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>，已打开 %n 个列表</source>
        <translation>
            <numerusform>, %n list opened</numerusform>
            <numerusform>, %n lists opened</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>，%n 个链接属于其他平台</source>
        <translation>
            <numerusform>, %n link for another platform</numerusform>
            <numerusform>, %n links for other platforms</numerusform>
        </translation>
    </message>
    <message>
        <source>解析完成：成功 %1，失败 %2</source>
        <translation>Done: %1 parsed, %2 failed</translation>
    </message>
    <message>
        <source>没有可加入下载队列的解析结果。</source>
        <translation>Nothing parsed yet to add to the queue.</translation>
    </message>
    <message numerus="yes">
        <source>正在加入 %n 个下载任务</source>
        <translation>
            <numerusform>Adding %n download to the queue</numerusform>
            <numerusform>Adding %n downloads to the queue</numerusform>
        </translation>
    </message>
    <message>
        <source>已加入队列</source>
        <translation>Queued</translation>
    </message>
    <message>
        <source>加入失败</source>
        <translation>Not queued</translation>
    </message>
    <message>
        <source>加入下载队列失败。</source>
        <translation>Couldn&apos;t add this video to the download queue.</translation>
    </message>
    <message>
        <source>已加入队列：%1，失败 %2</source>
        <translation>Queued: %1, failed: %2</translation>
    </message>
    <message>
        <source>批量任务已加入</source>
        <translation>Batch added to the queue</translation>
    </message>
    <message>
        <source>批量下载失败</source>
        <translation>Batch download failed</translation>
    </message>
    <message numerus="yes">
        <source>成功加入 %n 个下载任务。</source>
        <translation>
            <numerusform>Added %n download to the queue.</numerusform>
            <numerusform>Added %n downloads to the queue.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CollectionDialog</name>
    <message>
        <source>已读取 %1</source>
        <translation>Loaded %1</translation>
    </message>
    <message>
        <source>已读取 %1 / %2</source>
        <translation>Loaded %1 of %2</translation>
    </message>
    <message>
        <source>最高 1080P</source>
        <translation>Up to 1080p</translation>
    </message>
    <message>
        <source>最高 720P</source>
        <translation>Up to 720p</translation>
    </message>
    <message>
        <source>最高画质</source>
        <translation>Best quality</translation>
    </message>
    <message>
        <source>正在读取列表…</source>
        <translation>Loading the list…</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>全不选</source>
        <translation>Select none</translation>
    </message>
    <message>
        <source>反选</source>
        <translation>Invert</translation>
    </message>
    <message>
        <source>按序号选择，如 1-3,7,10-</source>
        <translation>Pick by number, e.g. 1-3,7,10-</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>正在读取…</source>
        <translation>Loading…</translation>
    </message>
    <message>
        <source>序号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>标题</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>时长</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>画质</source>
        <translation>Quality</translation>
    </message>
    <message>
        <source>仅音频</source>
        <translation>Audio only</translation>
    </message>
    <message>
        <source>格式</source>
        <translation>Format</translation>
    </message>
    <message numerus="yes">
        <source>已选 %n 个</source>
        <translation>
            <numerusform>%n selected</numerusform>
            <numerusform>%n selected</numerusform>
        </translation>
    </message>
    <message>
        <source>停止读取</source>
        <translation>Stop loading</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>加入下载列表</source>
        <translation>Add to queue</translation>
    </message>
    <message>
        <source>作者：%1</source>
        <translation>By %1</translation>
    </message>
    <message>
        <source>可下载</source>
        <translation>Available</translation>
    </message>
    <message>
        <source>无法读取列表</source>
        <translation>Couldn&apos;t load the list</translation>
    </message>
    <message>
        <source>列表中没有视频。</source>
        <translation>There are no videos in this list.</translation>
    </message>
    <message numerus="yes">
        <source>已读取全部 %n 个</source>
        <translation>
            <numerusform>All %n loaded</numerusform>
            <numerusform>All %n loaded</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已选 %n 个，共 %1</source>
        <translation>
            <numerusform>%n selected, %1 in total</numerusform>
            <numerusform>%n selected, %1 in total</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>正在加入 %n 个下载任务</source>
        <translation>
            <numerusform>Adding %n download to the queue</numerusform>
            <numerusform>Adding %n downloads to the queue</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>「%1」已加入 %n 个下载任务</source>
        <translation>
            <numerusform>Added %n download from “%1”</numerusform>
            <numerusform>Added %n downloads from “%1”</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>，%n 个已在下载列表中，已跳过</source>
        <translation>
            <numerusform>; %n was already in the list and was skipped</numerusform>
            <numerusform>; %n were already in the list and were skipped</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>，%n 个已失效</source>
        <translation>
            <numerusform>; %n is no longer available</numerusform>
            <numerusform>; %n are no longer available</numerusform>
        </translation>
    </message>
    <message>
        <source>没有加入新任务</source>
        <translation>No new downloads added</translation>
    </message>
    <message>
        <source>已加入下载</source>
        <translation>Added to the queue</translation>
    </message>
    <message>
        <source>%1。</source>
        <comment>the end of the queued summary</comment>
        <translation>%1.</translation>
    </message>
    <message>
        <source>合集与列表</source>
        <translation>Collections and playlists</translation>
    </message>
</context>
<context>
    <name>DanmakuDialog</name>
    <message>
        <source>弹幕设置</source>
        <translation>Danmaku settings</translation>
    </message>
    <message>
        <source>转换为 ASS 字幕时使用；字号和显示区域会按视频分辨率缩放。</source>
        <translation>Used when danmaku (bullet comments) are converted to ASS subtitles. Font size and area scale with the video&apos;s resolution.</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source> 倍</source>
        <translation>×</translation>
    </message>
    <message>
        <source>不限</source>
        <translation>No limit</translation>
    </message>
    <message>
        <source> 条</source>
        <translation> comments</translation>
    </message>
    <message>
        <source>字体</source>
        <translation>Font</translation>
    </message>
    <message>
        <source>字号</source>
        <translation>Font size</translation>
    </message>
    <message>
        <source>滚动弹幕时长</source>
        <translation>Scrolling duration</translation>
    </message>
    <message>
        <source>顶部/底部停留</source>
        <translation>Top/bottom duration</translation>
    </message>
    <message>
        <source>不透明度</source>
        <translation>Opacity</translation>
    </message>
    <message>
        <source>滚动区域</source>
        <translation>Scrolling area</translation>
    </message>
    <message>
        <source>同屏最多</source>
        <translation>Max on screen</translation>
    </message>
    <message>
        <source>屏蔽</source>
        <translation>Hide</translation>
    </message>
    <message>
        <source>滚动</source>
        <translation>Scrolling</translation>
    </message>
    <message>
        <source>顶部</source>
        <translation>Top</translation>
    </message>
    <message>
        <source>底部</source>
        <translation>Bottom</translation>
    </message>
    <message>
        <source>彩色</source>
        <translation>Coloured</translation>
    </message>
    <message>
        <source>弹幕设置已保存</source>
        <translation>Danmaku settings saved</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>恢复默认</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>DialogParts</name>
    <message>
        <source>未知错误。</source>
        <translation>Unknown error.</translation>
    </message>
    <message>
        <source>正在读取状态…</source>
        <translation>Checking status…</translation>
    </message>
</context>
<context>
    <name>EngineDialog</name>
    <message>
        <source>已校验 SHA-256 与发布者签名</source>
        <translation>SHA-256 and publisher signature verified</translation>
    </message>
    <message>
        <source>已校验 SHA-256（本系统没有签名校验工具）</source>
        <translation>SHA-256 verified (no signature checker on this system)</translation>
    </message>
    <message>
        <source>正在更新下载组件</source>
        <translation>Updating the downloader</translation>
    </message>
    <message>
        <source>正在读取 yt-dlp 的最新版本…</source>
        <translation>Looking up the latest yt-dlp…</translation>
    </message>
    <message>
        <source>正在下载 yt-dlp：%1</source>
        <translation>Downloading yt-dlp: %1</translation>
    </message>
    <message>
        <source>yt-dlp %1 已安装</source>
        <translation>yt-dlp %1 installed</translation>
    </message>
    <message>
        <source>下载组件已更新</source>
        <translation>Downloader updated</translation>
    </message>
    <message>
        <source>yt-dlp %1 已安装，%2。</source>
        <translation>yt-dlp %1 installed, %2.</translation>
    </message>
    <message>
        <source>yt-dlp %1 已是最新版本</source>
        <translation>yt-dlp %1 is up to date</translation>
    </message>
    <message>
        <source>无需更新</source>
        <translation>No update needed</translation>
    </message>
    <message>
        <source>下载组件已是最新版本</source>
        <translation>The downloader is up to date</translation>
    </message>
    <message>
        <source>yt-dlp %1 是目前的最新版本。</source>
        <translation>yt-dlp %1 is the latest version.</translation>
    </message>
    <message>
        <source>下载组件更新失败</source>
        <translation>Couldn&apos;t update the downloader</translation>
    </message>
    <message>
        <source>yt-dlp 有新版本 %1</source>
        <translation>yt-dlp %1 is available</translation>
    </message>
    <message>
        <source>当前使用 %1。点击左下角的组件状态，选择“更新下载组件”。</source>
        <translation>You&apos;re using %1. Click the download components status in the bottom left and choose “Update downloader”.</translation>
    </message>
</context>
<context>
    <name>LoginDialog</name>
    <message>
        <source>登录信息已加密保存在本机，请重新解析视频。</source>
        <translation>Your sign-in is stored encrypted on this computer. Parse the video again.</translation>
    </message>
    <message>
        <source>YouTube 已登录</source>
        <translation>Signed in to YouTube</translation>
    </message>
    <message>
        <source>YouTube 登录</source>
        <translation>YouTube sign-in</translation>
    </message>
    <message>
        <source>YouTube 登录</source>
        <comment>the window&apos;s title</comment>
        <translation>Sign in to YouTube</translation>
    </message>
    <message>
        <source>账号登录</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>遇到“确认你不是机器人”、年龄限制或会员视频时需要登录。登录在专用 %1 窗口中进行，保存后关闭；登录信息加密保存在本机，只用于 YouTube。</source>
        <translation>Sign in when YouTube asks you to confirm you&apos;re not a bot, or for age-restricted and members-only videos. You sign in in a separate %1 window that closes once you save; your sign-in is stored encrypted on this computer and used only for YouTube.</translation>
    </message>
    <message>
        <source>尚未登录。点击“打开登录页”，在弹出的窗口中登录 Google 账号后回到这里保存。</source>
        <translation>Not signed in. Click “Open sign-in page”, sign in to your Google account in the window that opens, then come back here and save.</translation>
    </message>
    <message numerus="yes">
        <source>YouTube 已登录（%n 个 cookie，来自导入的 cookies.txt）。解析和下载 YouTube 视频时会使用它。</source>
        <translation>
            <numerusform>Signed in to YouTube (%n cookie from an imported cookies.txt). It&apos;s used to parse and download YouTube videos.</numerusform>
            <numerusform>Signed in to YouTube (%n cookies from an imported cookies.txt). They&apos;re used to parse and download YouTube videos.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>YouTube 已登录（%n 个 cookie，来自登录窗口）。解析和下载 YouTube 视频时会使用它。</source>
        <translation>
            <numerusform>Signed in to YouTube (%n cookie from the sign-in window). It&apos;s used to parse and download YouTube videos.</numerusform>
            <numerusform>Signed in to YouTube (%n cookies from the sign-in window). They&apos;re used to parse and download YouTube videos.</numerusform>
        </translation>
    </message>
    <message>
        <source>打开登录页</source>
        <translation>Open sign-in page</translation>
    </message>
    <message>
        <source>正在打开登录窗口…</source>
        <translation>Opening the sign-in window…</translation>
    </message>
    <message>
        <source>登录窗口已打开：登录 Google 账号并看到 YouTube 首页后，点击“保存登录”。</source>
        <translation>The sign-in window is open. Sign in to your Google account and, once you see the YouTube home page, click “Save sign-in”.</translation>
    </message>
    <message>
        <source>保存登录</source>
        <translation>Save sign-in</translation>
    </message>
    <message>
        <source>导入 cookies.txt</source>
        <translation>Import cookies.txt</translation>
    </message>
    <message>
        <source>选择浏览器扩展导出的 cookies.txt</source>
        <translation>Choose the cookies.txt a browser extension exported</translation>
    </message>
    <message>
        <source>YouTube 登录已导入</source>
        <translation>YouTube sign-in imported</translation>
    </message>
    <message>
        <source>退出登录</source>
        <translation>Sign out</translation>
    </message>
    <message>
        <source>已退出 YouTube 登录</source>
        <translation>Signed out of YouTube</translation>
    </message>
    <message>
        <source>保存的 cookie、cookie 文件和登录窗口的资料都已删除。</source>
        <translation>The saved cookies, the cookie file and the sign-in window&apos;s data were deleted.</translation>
    </message>
</context>
<context>
    <name>PlatformDialog</name>
    <message>
        <source>手动代理</source>
        <translation>Manual proxy</translation>
    </message>
    <message>
        <source>系统代理</source>
        <translation>System proxy</translation>
    </message>
    <message>
        <source>环境代理</source>
        <translation>Environment proxy</translation>
    </message>
    <message>
        <source>直连</source>
        <translation>Direct connection</translation>
    </message>
    <message>
        <source>当前：%1  %2</source>
        <translation>In use: %1  %2</translation>
    </message>
    <message>
        <source>点击生成二维码</source>
        <translation>Click “Create QR code”</translation>
    </message>
    <message>
        <source>B站扫码登录</source>
        <translation>Bilibili QR sign-in</translation>
    </message>
    <message>
        <source>扫码登录</source>
        <translation>Sign in with a QR code</translation>
    </message>
    <message>
        <source>登录后可读取账号能够访问的画质。登录信息只保存在本机。</source>
        <translation>Sign in to get every quality your account can watch. Your sign-in is stored only on this computer.</translation>
    </message>
    <message>
        <source>尚未登录</source>
        <translation>Not signed in</translation>
    </message>
    <message>
        <source>已登录</source>
        <translation>Signed in</translation>
    </message>
    <message>
        <source>登录信息已保存在本机。</source>
        <translation>Your sign-in is saved on this computer.</translation>
    </message>
    <message>
        <source>B站已登录</source>
        <translation>Signed in to Bilibili</translation>
    </message>
    <message>
        <source>二维码已过期</source>
        <translation>QR code expired</translation>
    </message>
    <message>
        <source>请重新生成二维码。</source>
        <translation>Create a new QR code.</translation>
    </message>
    <message>
        <source>已扫码</source>
        <translation>Scanned</translation>
    </message>
    <message>
        <source>请在手机 B站确认登录。</source>
        <translation>Confirm the sign-in in the Bilibili app on your phone.</translation>
    </message>
    <message>
        <source>等待扫码</source>
        <translation>Waiting for a scan</translation>
    </message>
    <message>
        <source>请使用手机 B站扫码。</source>
        <translation>Scan the code with the Bilibili app on your phone.</translation>
    </message>
    <message>
        <source>生成二维码</source>
        <translation>Create QR code</translation>
    </message>
    <message>
        <source>正在生成</source>
        <translation>Creating</translation>
    </message>
    <message>
        <source>请稍候…</source>
        <translation>Please wait…</translation>
    </message>
    <message>
        <source>退出登录</source>
        <translation>Sign out</translation>
    </message>
    <message>
        <source>退出登录失败：%1</source>
        <translation>Couldn&apos;t sign out: %1</translation>
    </message>
    <message>
        <source>登录 B站</source>
        <translation>Sign in to Bilibili</translation>
    </message>
    <message>
        <source>本机登录信息已清除。</source>
        <translation>The sign-in on this computer was removed.</translation>
    </message>
    <message>
        <source>YouTube 网络设置</source>
        <translation>YouTube network settings</translation>
    </message>
    <message>
        <source>网络设置</source>
        <translation>Network settings</translation>
    </message>
    <message>
        <source>留空时自动读取可用的系统代理；失效的本机端口会被自动跳过。</source>
        <translation>Leave it empty to use the system proxy when there is one; local ports that don&apos;t answer are skipped.</translation>
    </message>
    <message>
        <source>代理地址，例如 http://127.0.0.1:7890；留空自动</source>
        <translation>Proxy, e.g. http://127.0.0.1:7890 (empty: automatic)</translation>
    </message>
    <message>
        <source>正在读取…</source>
        <translation>Loading…</translation>
    </message>
    <message>
        <source>YouTube 网络设置已保存</source>
        <translation>YouTube network settings saved</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>恢复自动</source>
        <translation>Use automatic</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>抖音浏览器验证</source>
        <translation>Douyin browser verification</translation>
    </message>
    <message>
        <source>浏览器验证</source>
        <translation>Browser verification</translation>
    </message>
    <message>
        <source>只有抖音站点要求验证时才会打开专用 %1 窗口；主程序始终是本地原生界面。完成页面提示后回到这里保存。</source>
        <translation>A separate %1 window opens only when Douyin asks for verification; Orvanta itself stays a native app. Follow the steps on the page, then come back here and save.</translation>
    </message>
    <message>
        <source>验证已保存，可以重新解析视频。</source>
        <translation>Verification saved. You can parse the video again.</translation>
    </message>
    <message>
        <source>尚未验证；遇到解析提示时先打开验证页。</source>
        <translation>Not verified yet. If parsing asks for it, open the verification page first.</translation>
    </message>
    <message>
        <source>抖音已验证</source>
        <translation>Douyin verified</translation>
    </message>
    <message>
        <source>抖音验证</source>
        <translation>Douyin verification</translation>
    </message>
    <message>
        <source>打开验证页</source>
        <translation>Open verification page</translation>
    </message>
    <message>
        <source>正在打开专用验证窗口…</source>
        <translation>Opening the verification window…</translation>
    </message>
    <message>
        <source>验证窗口已打开，请完成页面提示后点击保存。</source>
        <translation>The verification window is open. Follow the steps on the page, then click “Finish and save”.</translation>
    </message>
    <message>
        <source>完成并保存</source>
        <translation>Finish and save</translation>
    </message>
    <message>
        <source>抖音验证已保存</source>
        <translation>Douyin verification saved</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
</context>
<context>
    <name>UpdateDialog</name>
    <message>
        <source>正在检查…</source>
        <translation>Checking…</translation>
    </message>
    <message>
        <source>检查更新</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>当前已是最新版本：v%1</source>
        <translation>You&apos;re up to date: v%1</translation>
    </message>
    <message>
        <source>暂时无法连接更新服务器：

%1</source>
        <translation>Couldn&apos;t reach the update server. Try again later.

%1</translation>
    </message>
    <message>
        <source>新版本已经可以下载。</source>
        <translation>A new version is ready to download.</translation>
    </message>
    <message>
        <source>正在下载：%1%&#x3000;%2 / %3</source>
        <translation>Downloading: %1%  %2 / %3</translation>
    </message>
    <message>
        <source>在线更新</source>
        <translation>ONLINE UPDATE</translation>
    </message>
    <message>
        <source>发现Orvanta v%1</source>
        <translation>Orvanta v%1 is available</translation>
    </message>
    <message>
        <source>当前版本 v%1&#x3000;·&#x3000;更新包 %2</source>
        <translation>Current version v%1  ·  Download size %2</translation>
    </message>
    <message>
        <source>更新包将从Tessmar官网下载，并自动校验完整性。</source>
        <translation>The update is downloaded from the Tessmar website and verified automatically.</translation>
    </message>
    <message>
        <source>下载并更新</source>
        <translation>Download and update</translation>
    </message>
    <message>
        <source>稍后更新</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>正在下载…</source>
        <translation>Downloading…</translation>
    </message>
    <message>
        <source>正在连接Tessmar更新服务器…</source>
        <translation>Connecting to the Tessmar update server…</translation>
    </message>
    <message>
        <source>下载完成，SHA-256 校验通过。</source>
        <translation>Downloaded; the SHA-256 checksum matches.</translation>
    </message>
    <message>
        <source>下载失败：%1</source>
        <translation>Download failed: %1</translation>
    </message>
    <message>
        <source>重新下载</source>
        <translation>Download again</translation>
    </message>
    <message>
        <source>安装更新</source>
        <translation>Install update</translation>
    </message>
    <message>
        <source>更新包已经校验完成。现在关闭Orvanta、安装更新并自动重新启动吗？</source>
        <translation>The update has been verified. Close Orvanta, install the update and restart now?</translation>
    </message>
    <message>
        <source>更新已下载，可点击“立即安装”继续。</source>
        <translation>The update is downloaded. Click “Install now” to continue.</translation>
    </message>
    <message>
        <source>立即安装</source>
        <translation>Install now</translation>
    </message>
    <message>
        <source>无法启动更新安装：%1</source>
        <translation>Couldn&apos;t start the installer: %1</translation>
    </message>
    <message>
        <source>重试安装</source>
        <translation>Try installing again</translation>
    </message>
    <message>
        <source>正在关闭Orvanta并安装更新…</source>
        <translation>Closing Orvanta and installing the update…</translation>
    </message>
    <message>
        <source>Orvanta在线更新</source>
        <translation>Orvanta update</translation>
    </message>
</context>
</TS>

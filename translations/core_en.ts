<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Batch</name>
    <message>
        <source>解析结果中没有可下载的视频画质。</source>
        <translation>The parse result has no video quality to download.</translation>
    </message>
    <message>
        <source>请先粘贴需要批量处理的视频链接。</source>
        <translation>Paste the video links you want to process first.</translation>
    </message>
    <message>
        <source>没有识别到可处理的内容。</source>
        <translation>Nothing to process was found.</translation>
    </message>
    <message>
        <source>单次最多处理 %1 个视频；当前识别到 %2 个。</source>
        <translation>You can process up to %1 videos at a time; %2 were found.</translation>
    </message>
    <message>
        <source>正在解析</source>
        <translation>Parsing</translation>
    </message>
    <message>
        <source>正在解析 %1/%2</source>
        <translation>Parsing %1/%2</translation>
    </message>
    <message>
        <source>解析失败</source>
        <translation>Parse failed</translation>
    </message>
    <message>
        <source>解析成功</source>
        <translation>Parsed</translation>
    </message>
    <message>
        <source>未命名视频</source>
        <translation>Untitled video</translation>
    </message>
</context>
<context>
    <name>Bilibili</name>
    <message>
        <source>没有识别到 B站视频编号。</source>
        <translation>Couldn't find a Bilibili video ID.</translation>
    </message>
    <message>
        <source>B站短链接跳转到了非官方地址，已停止解析。</source>
        <translation>The Bilibili short link redirected to an unofficial address, so parsing was stopped.</translation>
    </message>
    <message>
        <source>该 B站视频只有 %1 P，无法选择第 %2 P。</source>
        <translation>This Bilibili video has no part %2 (it has %1 in all).</translation>
    </message>
    <message>
        <source>B站视频信息解析失败。</source>
        <translation>Couldn't read the Bilibili video's details.</translation>
    </message>
    <message>
        <source>B站视频缺少播放编号。</source>
        <translation>The Bilibili video has no playback ID.</translation>
    </message>
    <message>
        <source>B站播放地址解析失败。</source>
        <translation>Couldn't get the Bilibili playback addresses.</translation>
    </message>
    <message>
        <source>没有找到可下载的 B站视频流；更高画质请先扫码登录。</source>
        <translation>No downloadable Bilibili video stream was found. For higher quality, sign in with the QR code first.</translation>
    </message>
    <message>
        <source>登录成功</source>
        <translation>Signed in</translation>
    </message>
    <message>
        <source>二维码已过期</source>
        <translation>QR code expired</translation>
    </message>
    <message>
        <source>已扫码，请在手机上确认</source>
        <translation>Scanned. Confirm on your phone</translation>
    </message>
    <message>
        <source>等待扫码</source>
        <translation>Waiting for a scan</translation>
    </message>
    <message>
        <source>二维码生成失败。</source>
        <translation>Couldn't create the QR code.</translation>
    </message>
    <message>
        <source>B站没有返回登录二维码。</source>
        <translation>Bilibili didn't return a sign-in QR code.</translation>
    </message>
    <message>
        <source>登录二维码已失效，请重新生成。</source>
        <translation>The sign-in QR code is no longer valid. Create a new one.</translation>
    </message>
    <message>
        <source>登录状态读取失败。</source>
        <translation>Couldn't read the sign-in status.</translation>
    </message>
    <message>
        <source>登录成功，但没有拿到登录信息。</source>
        <translation>Signed in, but no sign-in details were received.</translation>
    </message>
    <message>
        <source>B站暂时限制了访问（风控），请稍后再试。</source>
        <translation>Bilibili is limiting access for now (risk control). Try again later.</translation>
    </message>
    <message>
        <source>读取稍后再看需要登录 B站：请点击“登录 B站”扫码登录后再试。</source>
        <translation>Reading Watch Later requires signing in to Bilibili: click “Sign in to Bilibili”, scan the QR code, then try again.</translation>
    </message>
    <message>
        <source>B站列表读取失败。</source>
        <translation>Couldn't read the Bilibili list.</translation>
    </message>
    <message>
        <source>B站合集读取失败。</source>
        <translation>Couldn't read the Bilibili collection.</translation>
    </message>
    <message>
        <source>B站视频列表读取失败。</source>
        <translation>Couldn't read the Bilibili video list.</translation>
    </message>
    <message>
        <source>B站收藏夹读取失败。</source>
        <translation>Couldn't read the Bilibili favorites.</translation>
    </message>
    <message>
        <source>B站UP主视频列表读取失败。</source>
        <translation>Couldn't read the uploader's Bilibili videos.</translation>
    </message>
    <message>
        <source>B站稍后再看读取失败。</source>
        <translation>Couldn't read Bilibili Watch Later.</translation>
    </message>
    <message>
        <source>B站弹幕获取失败：返回的内容不是弹幕文档。</source>
        <translation>Couldn't get the Bilibili danmaku: the answer isn't a danmaku document.</translation>
    </message>
    <message>
        <source>B站字幕列表读取失败。</source>
        <translation>Couldn't read the Bilibili subtitle list.</translation>
    </message>
</context>
<context>
    <name>Collections</name>
    <message>
        <source>已读取 %1 / %2</source>
        <translation>Read %1 / %2</translation>
    </message>
    <message>
        <source>已读取 %1</source>
        <translation>Read %1</translation>
    </message>
    <message>
        <source>列表中没有视频。</source>
        <translation>The list has no videos.</translation>
    </message>
    <message numerus="yes">
        <source>%n 个已失效或不可见的视频已跳过。</source>
        <translation>
            <numerusform>Skipped %n unavailable or hidden video.</numerusform>
            <numerusform>Skipped %n unavailable or hidden videos.</numerusform>
        </translation>
    </message>
    <message>
        <source>选中的视频都无法下载。</source>
        <translation>None of the selected videos can be downloaded.</translation>
    </message>
    <message>
        <source>视频已失效</source>
        <translation>Video unavailable</translation>
    </message>
    <message>
        <source>B站没有给出请求签名所需的密钥，暂时无法读取 UP 主的视频。</source>
        <translation>Bilibili didn't provide the keys needed to sign requests, so the uploader's videos can't be read right now.</translation>
    </message>
    <message>
        <source>该用户没有公开收藏夹。</source>
        <translation>This user has no public favorites.</translation>
    </message>
    <message>
        <source>该用户还没有收藏夹。</source>
        <translation>This user has no favorites yet.</translation>
    </message>
    <message>
        <source>视频已被 UP 主删除</source>
        <translation>Deleted by the uploader</translation>
    </message>
    <message>
        <source>暂不支持读取抖音用户主页的全部视频，请粘贴单个视频的分享链接。</source>
        <translation>Reading all videos of a Douyin profile isn't supported yet. Paste the share link of a single video.</translation>
    </message>
    <message numerus="yes">
        <source>已读取的 %n 项仍可下载</source>
        <translation>
            <numerusform>the %n item read so far can still be downloaded</numerusform>
            <numerusform>the %n items read so far can still be downloaded</numerusform>
        </translation>
    </message>
    <message>
        <source>已停止读取，%1。</source>
        <translation>Reading stopped; %1.</translation>
    </message>
    <message>
        <source>B站暂时限制了访问（风控），%1，请稍后再试。</source>
        <translation>Bilibili is limiting access for now (risk control); %1. Try again later.</translation>
    </message>
    <message>
        <source>。</source>
        <comment>the end of a sentence</comment>
        <translation>.</translation>
    </message>
    <message>
        <source>读取没有完成：%1%2。</source>
        <translation>Reading didn't finish: %1 Even so, %2.</translation>
    </message>
    <message>
        <source>私享视频</source>
        <translation>Private video</translation>
    </message>
    <message>
        <source>视频已删除</source>
        <translation>Video deleted</translation>
    </message>
    <message>
        <source>仅限 YouTube Premium 会员观看</source>
        <translation>YouTube Premium members only</translation>
    </message>
    <message>
        <source>仅限频道会员观看</source>
        <translation>Channel members only</translation>
    </message>
    <message>
        <source>需要登录 YouTube 后观看</source>
        <translation>Requires signing in to YouTube</translation>
    </message>
    <message>
        <source>尚未开播或首映</source>
        <translation>Upcoming stream or premiere</translation>
    </message>
    <message>
        <source>无法读取 YouTube 列表：%1。%2。</source>
        <translation>Couldn't read the YouTube list: %1. %2.</translation>
    </message>
    <message>
        <source>读取 YouTube 列表超时，已停止。</source>
        <translation>Reading the YouTube list took too long and was stopped.</translation>
    </message>
    <message>
        <source>下载组件没有返回列表。</source>
        <translation>The downloader didn't return the list.</translation>
    </message>
    <message>
        <source>读取 YouTube 列表失败：%1</source>
        <translation>Couldn't read the YouTube list: %1</translation>
    </message>
    <message>
        <source>下载组件没有返回有效的列表。</source>
        <translation>The downloader didn't return a valid list.</translation>
    </message>
    <message>
        <source>请填写要下载的序号，例如 1-3,7,10-，或填写 all 选择全部。</source>
        <translation>Enter the item numbers to download, such as 1-3,7,10-, or all for every item.</translation>
    </message>
    <message>
        <source>序号“%1”无法识别，请写成 1-3,7,10- 这样的序号。</source>
        <translation>Item number “%1” isn't valid. Write numbers like 1-3,7,10-.</translation>
    </message>
    <message>
        <source>序号“%1”的起点大于终点。</source>
        <translation>In “%1”, the start is greater than the end.</translation>
    </message>
    <message>
        <source>序号“%1”无效：序号从 1 开始。</source>
        <translation>Item number “%1” isn't valid: numbers start at 1.</translation>
    </message>
    <message numerus="yes">
        <source>序号“%1”超出范围：共 %n 项。</source>
        <translation>
            <numerusform>Item number “%1” is out of range: there is %n item.</numerusform>
            <numerusform>Item number “%1” is out of range: there are %n items.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>检查打包资源和下载组件。</source>
        <translation>Check the bundled resources and the download tools.</translation>
    </message>
    <message>
        <source>解析一个真实链接并输出 JSON。</source>
        <translation>Parse a real link and print JSON.</translation>
    </message>
    <message>
        <source>启动原生窗口并在就绪后自动退出。</source>
        <translation>Start the native window and quit once it's ready.</translation>
    </message>
    <message>
        <source>启动原生批量窗口并在就绪后自动退出。</source>
        <translation>Start the native batch window and quit once it's ready.</translation>
    </message>
    <message>
        <source>启动原生在线更新窗口并自动退出。</source>
        <translation>Start the native update window and quit.</translation>
    </message>
    <message>
        <source>检查Tessmar官网上的Orvanta更新。</source>
        <translation>Check the Tessmar website for Orvanta updates.</translation>
    </message>
    <message>
        <source>下载并安装最新的 yt-dlp 下载组件。</source>
        <translation>Download and install the latest yt-dlp downloader.</translation>
    </message>
    <message>
        <source>在专用浏览器中登录 YouTube，登录后自动保存。</source>
        <translation>Sign in to YouTube in a dedicated browser; the sign-in is saved automatically.</translation>
    </message>
    <message>
        <source>导入浏览器扩展导出的 cookies.txt 作为 YouTube 登录。</source>
        <translation>Import a cookies.txt exported by a browser extension as the YouTube sign-in.</translation>
    </message>
    <message>
        <source>退出 YouTube 登录并删除保存的 cookie。</source>
        <translation>Sign out of YouTube and delete the saved cookies.</translation>
    </message>
    <message>
        <source>解析链接并下载，完成后输出任务 JSON。</source>
        <translation>Parse the link and download it, then print the job as JSON.</translation>
    </message>
    <message>
        <source>下载的画质（--parse 输出的 streams.video 的 key）。</source>
        <translation>Quality to download (a key of streams.video in the --parse output).</translation>
    </message>
    <message>
        <source>下载的音轨（streams.audio 的 key；空为不要音轨）。</source>
        <translation>Audio track to download (a key of streams.audio; empty for no audio).</translation>
    </message>
    <message>
        <source>YouTube 的输出格式。</source>
        <translation>Output format for YouTube.</translation>
    </message>
    <message>
        <source>只为这个任务使用的下载目录。</source>
        <translation>Download folder for this job only.</translation>
    </message>
    <message>
        <source>下载合集、列表或分P视频中的这些视频（如 1-3,7,10- 或 all）。</source>
        <translation>Download these videos of a collection, list or multi-part video (such as 1-3,7,10- or all).</translation>
    </message>
    <message>
        <source>合集中每个视频的画质上限。</source>
        <translation>Maximum quality for each video of a collection.</translation>
    </message>
    <message>
        <source>下载字幕（逗号分隔的语言；不写语言为全部人工字幕）。</source>
        <translation>Download subtitles (comma-separated languages; none given means all human-made subtitles).</translation>
    </message>
    <message>
        <source>同时下载自动生成的字幕。</source>
        <translation>Also download auto-generated subtitles.</translation>
    </message>
    <message>
        <source>保存 B站弹幕：ass（字幕文件）、xml（原始弹幕）。</source>
        <translation>Save Bilibili danmaku (bullet comments): ass (subtitle file), xml (original comments).</translation>
    </message>
    <message>
        <source>把标题、UP主、日期、简介、链接和封面写入文件。</source>
        <translation>Write the title, uploader, date, description, link and cover into the file.</translation>
    </message>
    <message>
        <source>封面另存为同名 .jpg。</source>
        <translation>Save the cover as a .jpg with the same name.</translation>
    </message>
    <message>
        <source>写出媒体库使用的同名 .nfo。</source>
        <translation>Write a .nfo with the same name for media libraries.</translation>
    </message>
    <message>
        <source>不使用设置中的附加内容默认值。</source>
        <translation>Ignore the extras defaults in the settings.</translation>
    </message>
    <message>
        <source>只下载音频：m4a（默认）、mp3 或 flac。</source>
        <translation>Download audio only: m4a (default), mp3 or flac.</translation>
    </message>
    <message>
        <source>读取合集、列表或分P视频的全部条目，每行输出一个 JSON。</source>
        <translation>Read every entry of a collection, list or multi-part video, one JSON per line.</translation>
    </message>
    <message>
        <source>测试片段的开始（秒）。</source>
        <translation>Start of the test clip (seconds).</translation>
    </message>
    <message>
        <source>测试片段的结束（秒）。</source>
        <translation>End of the test clip (seconds).</translation>
    </message>
    <message>
        <source>在窗口中打开并解析的链接或分享文字。</source>
        <translation>A link or share text to open and parse in the window.</translation>
    </message>
    <message>
        <source>输出下载列表 JSON（可只列一个平台）。</source>
        <translation>Print the download list as JSON (optionally for one platform).</translation>
    </message>
    <message>
        <source>控制一个任务：pause、resume、cancel、retry 或 delete。</source>
        <translation>Control a job: pause, resume, cancel, retry or delete.</translation>
    </message>
    <message>
        <source>这次下载的总速度上限（如 2M、500K、1.5M 或每秒字节数，0 为不限速），用于 --download 和 --job resume、retry，不改变设置。</source>
        <translation>Total speed limit for this download (such as 2M, 500K, 1.5M or bytes per second; 0 for no limit), for --download and --job resume or retry. The settings stay unchanged.</translation>
    </message>
    <message>
        <source>%1 不是可用的操作；可选：pause、resume、cancel、retry、delete</source>
        <translation>%1 isn't an available action; choose from: pause, resume, cancel, retry, delete</translation>
    </message>
    <message>
        <source>只用于 --download 和 --job resume、retry</source>
        <translation>only works with --download and --job resume or retry</translation>
    </message>
    <message>
        <source>“%1”不是有效的速度；请写成 2M、500K、1.5M、2MiB 或每秒字节数，0 为不限速</source>
        <translation>“%1” isn't a valid speed; write it as 2M, 500K, 1.5M, 2MiB or bytes per second, or 0 for no limit</translation>
    </message>
    <message>
        <source>速度上限至少为 1K（每秒 1024 字节），0 为不限速</source>
        <translation>the speed limit must be at least 1K (1024 bytes per second), or 0 for no limit</translation>
    </message>
    <message>
        <source>此版本未包含桌面窗口；请使用 --self-test、--parse 或 --check-update。</source>
        <translation>This build has no desktop window. Use --self-test, --parse or --check-update.</translation>
    </message>
    <message>
        <source>%1 的另一个下载命令正在管理下载任务。请等它结束后再试。</source>
        <translation>Another %1 download command is managing the downloads. Wait for it to finish, then try again.</translation>
    </message>
    <message>
        <source>另一个下载命令正在运行，等它结束后开始下载……</source>
        <translation>Another download command is running. The download starts when it finishes…</translation>
    </message>
    <message>
        <source>下载交给了已打开的窗口，按窗口中的限速设置进行；--limit-rate 没有用于它。</source>
        <translation>The download was handed to the open window and follows the window's speed limit; --limit-rate wasn't applied to it.</translation>
    </message>
    <message>
        <source>不再等待任务 %1；它在窗口中继续。</source>
        <translation>No longer waiting for job %1; it continues in the window.</translation>
    </message>
    <message>
        <source>已停止任务 %1。继续下载：%2 --job resume %1</source>
        <translation>Stopped job %1. To continue the download: %2 --job resume %1</translation>
    </message>
    <message>
        <source>已暂停任务 %1。继续下载：%2 --job resume %1</source>
        <translation>Paused job %1. To continue the download: %2 --job resume %1</translation>
    </message>
    <message>
        <source>已取消。</source>
        <translation>Canceled.</translation>
    </message>
    <message>
        <source>--items 只用于合集、列表、收藏夹、UP主主页或分P视频的链接。</source>
        <translation>--items only works with links to a collection, list, favorites, uploader page or multi-part video.</translation>
    </message>
    <message numerus="yes">
        <source>这个链接包含 %n 个视频；请用 --items 选择要下载的视频（如 --items 1-3,7 或 --items all）。</source>
        <translation>
            <numerusform>This link contains %n video; choose the videos to download with --items (such as --items 1-3,7 or --items all).</numerusform>
            <numerusform>This link contains %n videos; choose the videos to download with --items (such as --items 1-3,7 or --items all).</numerusform>
        </translation>
    </message>
    <message>
        <source>--items：%1</source>
        <translation>--items: %1</translation>
    </message>
    <message>
        <source>任务 %1 没有完成：%2</source>
        <translation>Job %1 didn't finish: %2</translation>
    </message>
    <message>
        <source>--list：这不是合集、列表、收藏夹、UP主主页或分P视频的链接。</source>
        <translation>--list: this isn't a link to a collection, list, favorites, uploader page or multi-part video.</translation>
    </message>
    <message>
        <source>--danmaku 只接受 ass、xml 或 ass,xml。</source>
        <translation>--danmaku only accepts ass, xml or ass,xml.</translation>
    </message>
    <message>
        <source>--audio-only 只接受 m4a、mp3 或 flac。</source>
        <translation>--audio-only only accepts m4a, mp3 or flac.</translation>
    </message>
    <message>
        <source>剩余 %1</source>
        <translation>%1 left</translation>
    </message>
    <message>
        <source>（无）</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>%1 %2：没有这个画质；可选：%3</source>
        <translation>%1 %2: there's no such quality; choose from: %3</translation>
    </message>
    <message>
        <source>%1 %2：没有这个音轨；可选：%3</source>
        <translation>%1 %2: there's no such audio track; choose from: %3</translation>
    </message>
</context>
<context>
    <name>Douyin</name>
    <message>
        <source>抖音没有返回可用的无水印地址。</source>
        <translation>Douyin didn't return a usable watermark-free address.</translation>
    </message>
    <message>
        <source>浏览器调试地址无效。</source>
        <translation>The browser's debugging address isn't valid.</translation>
    </message>
    <message>
        <source>无法连接抖音验证窗口。</source>
        <translation>Couldn't connect to the Douyin verification window.</translation>
    </message>
    <message>
        <source>浏览器调试连接已断开。</source>
        <translation>The browser's debugging connection was lost.</translation>
    </message>
    <message>
        <source>浏览器调试连接已关闭。</source>
        <translation>The browser's debugging connection was closed.</translation>
    </message>
    <message>
        <source>浏览器调试消息过大（超过 64 MiB），已停止读取。</source>
        <translation>A browser debugging message was too large (over 64 MiB), so reading stopped.</translation>
    </message>
    <message>
        <source>抖音验证窗口启动失败，请确认 Microsoft Edge 可以正常打开。</source>
        <translation>Couldn't start the Douyin verification window. Make sure Microsoft Edge opens normally.</translation>
    </message>
    <message>
        <source>请先点击“打开验证页”。</source>
        <translation>Click “Open verification page” first.</translation>
    </message>
    <message>
        <source>没有连接到抖音验证窗口，请重新打开。</source>
        <translation>Not connected to the Douyin verification window. Open it again.</translation>
    </message>
    <message>
        <source>还没有拿到有效验证。请在浏览器中打开任意抖音视频，完成提示后再保存。</source>
        <translation>No valid verification yet. Open any Douyin video in the browser, complete the prompts, then save.</translation>
    </message>
    <message>
        <source>没有找到 Microsoft Edge，无法打开抖音验证页。</source>
        <translation>Microsoft Edge wasn't found, so the Douyin verification page can't be opened.</translation>
    </message>
    <message>
        <source>移动端页面没有返回视频数据。</source>
        <translation>The mobile page didn't return the video data.</translation>
    </message>
    <message>
        <source>移动端页面没有识别到视频。</source>
        <translation>No video was found on the mobile page.</translation>
    </message>
    <message>
        <source>移动端页面没有返回下载地址。</source>
        <translation>The mobile page didn't return a download address.</translation>
    </message>
    <message>
        <source>。</source>
        <comment>the end of a sentence</comment>
        <translation>.</translation>
    </message>
    <message>
        <source>抖音需要一次浏览器验证。请点击右上角“抖音验证”，在弹出的 %1 中打开视频后保存验证，再重新解析。（分享页：%2；下载器：%3）</source>
        <translation>Douyin needs a one-time browser verification. Click “Douyin verification” in the top right, open the video in the %1 window that appears, save the verification, then parse again. (Share page: %2; downloader: %3)</translation>
    </message>
    <message>
        <source>没有返回视频信息，详情已写入日志</source>
        <translation>no video details returned; the details are in the log</translation>
    </message>
    <message>
        <source>浏览器调试接口返回的内容不是有效的 UTF-8 文本。</source>
        <translation>The browser's debugging interface returned text that isn't valid UTF-8.</translation>
    </message>
    <message>
        <source>浏览器调试接口返回的内容无法识别。</source>
        <translation>The browser's debugging interface returned something unrecognizable.</translation>
    </message>
</context>
<context>
    <name>Downloader</name>
    <message>
        <source>下载组件未就绪：%1</source>
        <translation>The download tools aren't ready: %1</translation>
    </message>
    <message>
        <source>yt-dlp 的安装记录与文件不符，请重新运行 --update-engine。</source>
        <translation>yt-dlp's install record doesn't match its file. Run --update-engine again.</translation>
    </message>
    <message>
        <source>音视频合并失败。</source>
        <translation>Couldn't merge the video and audio.</translation>
    </message>
    <message>
        <source>下载结束后没有找到视频文件。</source>
        <translation>The video file wasn't found after the download.</translation>
    </message>
    <message>
        <source>下载器退出码 %1</source>
        <translation>The downloader exited with code %1</translation>
    </message>
    <message>
        <source>文件缺失</source>
        <translation>File missing</translation>
    </message>
    <message>
        <source>运行超时，已停止</source>
        <translation>Took too long and was stopped</translation>
    </message>
    <message>
        <source>请点击“更新下载组件”</source>
        <translation>Click “Update downloader”</translation>
    </message>
    <message>
        <source>缺失</source>
        <translation>missing</translation>
    </message>
    <message>
        <source>版本过旧</source>
        <translation>too old</translation>
    </message>
    <message>
        <source>无法运行</source>
        <translation>doesn't run</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <comment>a tool and what is wrong with it</comment>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>请安装 apt 软件包 %1</source>
        <translation>Install the apt package %1</translation>
    </message>
    <message>
        <source>请更新 apt 软件包 %1</source>
        <translation>Update the apt package %1</translation>
    </message>
    <message>
        <source>请重新安装 apt 软件包 %1</source>
        <translation>Reinstall the apt package %1</translation>
    </message>
    <message>
        <source>请放回 %1</source>
        <translation>Put back %1</translation>
    </message>
    <message>
        <source>请替换 %1</source>
        <translation>Replace %1</translation>
    </message>
    <message>
        <source>请更新 %1</source>
        <translation>Update %1</translation>
    </message>
    <message>
        <source>下载组件检查：全部就绪</source>
        <translation>Download tools check: all ready</translation>
    </message>
    <message>
        <source>下载组件检查：有组件需要处理</source>
        <translation>Download tools check: some tools need attention</translation>
    </message>
    <message>
        <source>%1：未检查</source>
        <translation>%1: not checked</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>就绪</source>
        <translation>ready</translation>
    </message>
    <message>
        <source>文件：%1</source>
        <translation>File: %1</translation>
    </message>
    <message>
        <source>来源：%1</source>
        <translation>Source: %1</translation>
    </message>
    <message>
        <source>版本：%1</source>
        <translation>Version: %1</translation>
    </message>
    <message>
        <source>说明：%1</source>
        <translation>Details: %1</translation>
    </message>
    <message>
        <source>处理：%1</source>
        <translation>Fix: %1</translation>
    </message>
    <message>
        <source>本程序维护的副本（更新下载组件时安装）</source>
        <translation>Orvanta's own copy (installed by “Update downloader”)</translation>
    </message>
    <message>
        <source>程序目录中的 tools</source>
        <translation>tools in the program folder</translation>
    </message>
    <message>
        <source>系统安装的 yt-dlp</source>
        <translation>yt-dlp installed on the system</translation>
    </message>
    <message>
        <source>读取 yt-dlp 支持的参数时超时，已停止</source>
        <translation>Reading yt-dlp's supported options took too long and was stopped</translation>
    </message>
    <message>
        <source>解析器运行超时，已停止。</source>
        <translation>The parser took too long and was stopped.</translation>
    </message>
    <message>
        <source>解析失败</source>
        <translation>Parse failed</translation>
    </message>
    <message>
        <source>解析器没有返回有效的视频信息。</source>
        <translation>The parser didn't return valid video details.</translation>
    </message>
</context>
<context>
    <name>Errors</name>
    <message>
        <source>未知错误。</source>
        <translation>Unknown error.</translation>
    </message>
    <message>
        <source>没有识别到 B站视频链接、BV 号或 av 号。</source>
        <translation>No Bilibili video link, BV ID or av ID was found.</translation>
    </message>
    <message>
        <source>请粘贴视频链接。</source>
        <translation>Paste a video link.</translation>
    </message>
    <message>
        <source>没有识别到 YouTube 视频链接。</source>
        <translation>No YouTube video link was found.</translation>
    </message>
    <message>
        <source>没有识别到抖音分享链接。</source>
        <translation>No Douyin share link was found.</translation>
    </message>
    <message>
        <source>请输入抖音视频链接或整段分享文案。</source>
        <translation>Enter a Douyin video link or the whole share text.</translation>
    </message>
    <message>
        <source>当前只支持单个视频，请粘贴具体视频地址。</source>
        <translation>Only single videos are supported here. Paste the address of one video.</translation>
    </message>
    <message>
        <source>没有找到可下载的视频画质。</source>
        <translation>No downloadable video quality was found.</translation>
    </message>
    <message>
        <source>解析结果已失效，请重新解析。</source>
        <translation>The parse result has expired. Parse the link again.</translation>
    </message>
    <message>
        <source>不支持的视频平台。</source>
        <translation>Unsupported video platform.</translation>
    </message>
    <message>
        <source>下载组件版本过旧，不支持本程序使用的参数，请更新 yt-dlp。</source>
        <translation>The downloader is too old for the options Orvanta uses. Update yt-dlp.</translation>
    </message>
    <message>
        <source>YouTube 要求人机验证，请更换网络或代理后再试。</source>
        <translation>YouTube is asking for a human check. Switch to another network or proxy and try again.</translation>
    </message>
    <message>
        <source>该视频有年龄限制，需要登录才能观看。</source>
        <translation>This video has an age limit and needs a signed-in account to watch.</translation>
    </message>
    <message>
        <source>视频不可用：可能已被删除、设为私享或不在本地区提供。</source>
        <translation>The video can't be watched: it may have been deleted, made private, or isn't offered in your region.</translation>
    </message>
    <message>
        <source>磁盘空间不足，请清理磁盘或更换下载目录。</source>
        <translation>The disk is full. Free up space or choose another download folder.</translation>
    </message>
    <message>
        <source>文件名或路径过长，请更换较短的下载目录。</source>
        <translation>The file name or path is too long. Choose a download folder with a shorter path.</translation>
    </message>
    <message>
        <source>没有读写权限，请检查下载目录的权限或更换下载目录。</source>
        <translation>No permission to read or write. Check the download folder's permissions or choose another folder.</translation>
    </message>
    <message>
        <source>安全连接的证书校验失败，请检查系统时间和网络代理设置。</source>
        <translation>The secure connection's certificate couldn't be verified. Check the system time and your proxy settings.</translation>
    </message>
    <message>
        <source>无法解析服务器地址，请检查网络连接或代理设置。</source>
        <translation>Couldn't find the server. Check your network connection or proxy settings.</translation>
    </message>
    <message>
        <source>访问被拒绝或下载链接已过期，请重试。</source>
        <translation>The server refused access or the download link has expired. Try again.</translation>
    </message>
    <message>
        <source>要访问的内容不存在，可能已被删除或链接已失效。</source>
        <translation>The content doesn't exist. It may have been deleted, or the link is out of date.</translation>
    </message>
    <message>
        <source>平台服务器繁忙，请稍后再试。</source>
        <translation>The platform's servers are busy. Try again later.</translation>
    </message>
    <message>
        <source>无法连接到服务器，请检查网络连接或代理设置。</source>
        <translation>Couldn't reach the server. Check your network connection or proxy settings.</translation>
    </message>
    <message>
        <source>网络连接被中断，请检查网络后重试。</source>
        <translation>The network connection was interrupted. Check your network and try again.</translation>
    </message>
    <message>
        <source>网络连接超时，请检查网络后重试。</source>
        <translation>The network connection took too long to answer. Check your network and try again.</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <comment>a sentence and the technical text it explains</comment>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>Extras</name>
    <message>
        <source>弹幕文件是空的。</source>
        <translation>The danmaku file is empty.</translation>
    </message>
    <message>
        <source>弹幕文件无法读取：它不是 B站的弹幕 XML 文档。</source>
        <translation>Can't read the danmaku file: it isn't a Bilibili danmaku XML document.</translation>
    </message>
    <message>
        <source>B站弹幕数据过大，已停止解压。</source>
        <translation>The Bilibili danmaku data is too large, so unpacking stopped.</translation>
    </message>
    <message>
        <source>B站暂时限制了访问（风控），字幕列表读取失败，请稍后再试。</source>
        <translation>Bilibili is limiting access for now (risk control), so the subtitle list couldn't be read. Try again later.</translation>
    </message>
    <message>
        <source>B站没有给出字幕“%1”的地址：请点击“登录 B站”扫码登录后再试。</source>
        <translation>Bilibili didn't give the address of the “%1” subtitles: click “Sign in to Bilibili”, scan the QR code, then try again.</translation>
    </message>
    <message>
        <source>字幕文件不是有效的 JSON，无法转换为 SRT。</source>
        <translation>The subtitle file isn't valid JSON and can't be converted to SRT.</translation>
    </message>
    <message>
        <source>字幕文件里没有字幕内容（缺少 body）。</source>
        <translation>The subtitle file has no subtitles in it (no body).</translation>
    </message>
</context>
<context>
    <name>Files</name>
    <message>
        <source>缺少应用资源：%1</source>
        <translation>Missing program files: %1</translation>
    </message>
    <message>
        <source>无法写入下载目录 %1：没有写入权限。请在“更改”中换一个目录。</source>
        <translation>Can't write to the download folder %1: no write permission. Use “Change” to pick another folder.</translation>
    </message>
    <message>
        <source>下载目录中同名文件过多。</source>
        <translation>The download folder has too many files with the same name.</translation>
    </message>
</context>
<context>
    <name>JobPhase</name>
    <message>
        <source>下载 yt-dlp</source>
        <translation>Downloading yt-dlp</translation>
    </message>
    <message>
        <source>已中断</source>
        <translation>Interrupted</translation>
    </message>
    <message>
        <source>等待下载</source>
        <translation>Queued</translation>
    </message>
    <message>
        <source>正在暂停</source>
        <translation>Pausing</translation>
    </message>
    <message>
        <source>正在取消</source>
        <translation>Canceling</translation>
    </message>
    <message>
        <source>正在删除</source>
        <translation>Deleting</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Canceled</translation>
    </message>
    <message>
        <source>继续下载</source>
        <translation>Resuming</translation>
    </message>
    <message>
        <source>重新下载</source>
        <translation>Retrying</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>下载完成</source>
        <translation>Download complete</translation>
    </message>
    <message>
        <source>下载完成（字幕未能获取）</source>
        <translation>Download complete (subtitles unavailable)</translation>
    </message>
    <message>
        <source>下载完成（弹幕未能获取）</source>
        <translation>Download complete (danmaku unavailable)</translation>
    </message>
    <message>
        <source>下载完成（封面未能获取）</source>
        <translation>Download complete (cover unavailable)</translation>
    </message>
    <message>
        <source>下载完成（字幕、弹幕未能获取）</source>
        <translation>Download complete (subtitles and danmaku unavailable)</translation>
    </message>
    <message>
        <source>下载完成（字幕、封面未能获取）</source>
        <translation>Download complete (subtitles and cover unavailable)</translation>
    </message>
    <message>
        <source>下载完成（弹幕、封面未能获取）</source>
        <translation>Download complete (danmaku and cover unavailable)</translation>
    </message>
    <message>
        <source>下载完成（字幕、弹幕、封面未能获取）</source>
        <translation>Download complete (subtitles, danmaku and cover unavailable)</translation>
    </message>
    <message>
        <source>获取附加内容</source>
        <translation>Getting extras</translation>
    </message>
    <message>
        <source>下载视频</source>
        <translation>Downloading video</translation>
    </message>
    <message>
        <source>下载音频</source>
        <translation>Downloading audio</translation>
    </message>
    <message>
        <source>整理音频</source>
        <translation>Processing audio</translation>
    </message>
    <message>
        <source>合并音视频</source>
        <translation>Merging video and audio</translation>
    </message>
    <message>
        <source>整理文件</source>
        <translation>Finishing up</translation>
    </message>
    <message>
        <source>下载中</source>
        <translation>Downloading</translation>
    </message>
    <message>
        <source>等待解析</source>
        <translation>Waiting to parse</translation>
    </message>
    <message>
        <source>已完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>准备下载</source>
        <translation>Preparing</translation>
    </message>
    <message>
        <source>下载失败</source>
        <translation>Download failed</translation>
    </message>
    <message>
        <source>正在解析</source>
        <translation>Parsing</translation>
    </message>
    <message>
        <source>正在恢复解析信息</source>
        <translation>Restoring parse details</translation>
    </message>
</context>
<context>
    <name>Jobs</name>
    <message>
        <source>下载任务已被删除。</source>
        <translation>The download was deleted.</translation>
    </message>
    <message>
        <source>下载任务已暂停。</source>
        <translation>The download is paused.</translation>
    </message>
    <message>
        <source>下载任务已取消。</source>
        <translation>The download was canceled.</translation>
    </message>
    <message>
        <source>下载失败。</source>
        <translation>The download failed.</translation>
    </message>
    <message numerus="yes">
        <source>%n 个视频已在下载列表中，已跳过。</source>
        <translation>
            <numerusform>Skipped %n video that is already in the download list.</numerusform>
            <numerusform>Skipped %n videos that are already in the download list.</numerusform>
        </translation>
    </message>
    <message>
        <source>测试片段时间必须是数字。</source>
        <translation>The test clip's times must be numbers.</translation>
    </message>
    <message>
        <source>下载任务编号无效。</source>
        <translation>The job ID isn't valid.</translation>
    </message>
    <message>
        <source>软件上次关闭时任务尚未完成，可点击重试。</source>
        <translation>The download didn't finish before Orvanta last closed. Click Retry to try again.</translation>
    </message>
    <message>
        <source>解析结果与当前平台不匹配。</source>
        <translation>The parse result doesn't belong to this platform.</translation>
    </message>
    <message>
        <source>没有找到选择的视频画质。</source>
        <translation>The selected video quality wasn't found.</translation>
    </message>
    <message>
        <source>没有找到选择的音频音质。</source>
        <translation>The selected audio quality wasn't found.</translation>
    </message>
    <message>
        <source>没有找到可下载的音频。</source>
        <translation>No downloadable audio was found.</translation>
    </message>
    <message>
        <source>输出格式只支持 MP4 或 MKV。</source>
        <translation>The output format must be MP4 or MKV.</translation>
    </message>
    <message>
        <source>测试片段时间范围不正确。</source>
        <translation>The test clip's time range isn't valid.</translation>
    </message>
    <message>
        <source>下载任务不存在。</source>
        <translation>The download doesn't exist.</translation>
    </message>
    <message>
        <source>下载结果为空。</source>
        <translation>The download came out empty.</translation>
    </message>
    <message>
        <source>没有可用的下载地址。</source>
        <translation>No usable download address.</translation>
    </message>
    <message>
        <source>窗口没有响应。请稍后再试，或关闭窗口后再运行这个命令。</source>
        <translation>The window isn't responding. Try again later, or close the window and run this command again.</translation>
    </message>
    <message>
        <source>窗口不接受下载任务。</source>
        <translation>The window doesn't accept downloads.</translation>
    </message>
    <message>
        <source>未知的请求。</source>
        <translation>Unknown request.</translation>
    </message>
    <message>
        <source>不支持的任务操作。</source>
        <translation>Unsupported job action.</translation>
    </message>
    <message>
        <source>下载地址上的文件已经改变，已重新下载仍未成功，请稍后重试。</source>
        <translation>The file at the download address changed, and downloading it again didn't succeed. Try again later.</translation>
    </message>
    <message>
        <source>下载未完成。</source>
        <translation>The download didn't complete.</translation>
    </message>
    <message>
        <source>下载地址没有按请求返回文件的指定部分。</source>
        <translation>The download address didn't return the requested part of the file.</translation>
    </message>
    <message>
        <source>该任务来自旧版本且缺少原视频地址，请重新解析视频后下载。</source>
        <translation>This job comes from an older version and has no video address. Parse the video again, then download it.</translation>
    </message>
    <message>
        <source>重新解析后没有找到可用的视频画质。</source>
        <translation>No usable video quality was found after parsing again.</translation>
    </message>
</context>
<context>
    <name>Network</name>
    <message>
        <source>网络请求失败：%1</source>
        <translation>Network request failed: %1</translation>
    </message>
    <message>
        <source>连接在文件结束前断开</source>
        <translation>the connection closed before the end of the file</translation>
    </message>
    <message>
        <source>下载地址不受信任：%1</source>
        <translation>Untrusted download address: %1</translation>
    </message>
    <message>
        <source>libcurl 初始化失败</source>
        <translation>libcurl couldn't start</translation>
    </message>
    <message>
        <source>网络请求超时：%1</source>
        <translation>Network request took too long: %1</translation>
    </message>
    <message>
        <source>本地通道的地址无效：%1</source>
        <translation>Invalid local channel address: %1</translation>
    </message>
</context>
<context>
    <name>Platform</name>
    <message>
        <source>系统随机数不可用。</source>
        <translation>The system's random numbers are unavailable.</translation>
    </message>
    <message>
        <source>无法加密保存登录信息。</source>
        <translation>Couldn't encrypt the sign-in details to save them.</translation>
    </message>
    <message>
        <source>无法启动程序 %1：%2</source>
        <translation>Couldn't start the program %1: %2</translation>
    </message>
    <message>
        <source>无法启动程序：没有指定程序。</source>
        <translation>Couldn't start the program: no program was given.</translation>
    </message>
    <message>
        <source>参数中含有空字符。</source>
        <translation>An argument contains a null character.</translation>
    </message>
    <message>
        <source>工作目录不存在：%1</source>
        <translation>The working folder doesn't exist: %1</translation>
    </message>
    <message>
        <source>系统错误 %1</source>
        <translation>System error %1</translation>
    </message>
    <message>
        <source>无法打开文件夹（系统错误 %1）。</source>
        <translation>Couldn't open the folder (system error %1).</translation>
    </message>
    <message>
        <source>无法打开文件（系统错误 %1）。</source>
        <translation>Couldn't open the file (system error %1).</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>代理地址格式不正确。</source>
        <translation>The proxy address isn't in a valid format.</translation>
    </message>
    <message>
        <source>代理端口不正确。</source>
        <translation>The proxy port isn't valid.</translation>
    </message>
    <message>
        <source>请选择完整的下载目录。</source>
        <translation>Choose a full download folder path.</translation>
    </message>
    <message>
        <source>下载目录不能放在%1安装目录里，在线更新会替换整个安装目录，请选择其他目录。</source>
        <translation>The download folder can't be inside the %1 installation folder, because updates replace the whole installation folder. Choose another folder.</translation>
    </message>
</context>
<context>
    <name>Updater</name>
    <message>
        <source>无法连接 yt-dlp 的发布站点，请检查网络后重试。</source>
        <translation>Couldn't reach the yt-dlp release site. Check your network and try again.</translation>
    </message>
    <message>
        <source>yt-dlp 的下载地址不受信任，已停止更新。</source>
        <translation>The yt-dlp download address isn't trusted, so the update was stopped.</translation>
    </message>
    <message>
        <source>yt-dlp 的最新版本没有适用于本系统的文件。</source>
        <translation>The latest yt-dlp release has no file for this system.</translation>
    </message>
    <message>
        <source>yt-dlp 的发布信息无法读取，请稍后重试。</source>
        <translation>Couldn't read the yt-dlp release details. Try again later.</translation>
    </message>
    <message>
        <source>下载的 yt-dlp 校验失败，已删除，原来的下载组件保持不变。</source>
        <translation>The downloaded yt-dlp failed its check and was deleted. The current downloader is unchanged.</translation>
    </message>
    <message>
        <source>yt-dlp 的签名校验失败，已删除下载的文件，原来的下载组件保持不变。</source>
        <translation>yt-dlp's signature check failed and the downloaded file was deleted. The current downloader is unchanged.</translation>
    </message>
    <message>
        <source>下载的 yt-dlp 无法运行，原来的下载组件保持不变。</source>
        <translation>The downloaded yt-dlp doesn't run. The current downloader is unchanged.</translation>
    </message>
    <message>
        <source>yt-dlp 正在使用中，无法替换，请等下载结束后重试。</source>
        <translation>yt-dlp is in use and can't be replaced. Wait for the downloads to finish, then try again.</translation>
    </message>
    <message>
        <source>只有打包后的%1程序才能执行在线替换。</source>
        <translation>Only an installed %1 package can update itself.</translation>
    </message>
    <message>
        <source>无法确认当前%1安装目录。</source>
        <translation>Couldn't determine the current %1 installation folder.</translation>
    </message>
    <message>
        <source>下载目录位于%1安装目录里，安装更新会删除其中的文件，请先更换下载目录：%2</source>
        <translation>A download folder is inside the %1 installation folder, and installing the update would delete its files. Choose another download folder first: %2</translation>
    </message>
    <message>
        <source>安装前更新包校验失败，请重新下载。</source>
        <translation>The update package failed its check before installing. Download it again.</translation>
    </message>
    <message>
        <source>版本号格式不正确。</source>
        <translation>The version number isn't in a valid format.</translation>
    </message>
    <message>
        <source>更新包地址不是受信任的Tessmar HTTPS 地址。</source>
        <translation>The update package address isn't a trusted Tessmar HTTPS address.</translation>
    </message>
    <message>
        <source>更新包地址格式不正确。</source>
        <translation>The update package address isn't in a valid format.</translation>
    </message>
    <message>
        <source>云端更新清单缺少有效的 SHA-256。</source>
        <translation>The update manifest has no valid SHA-256.</translation>
    </message>
    <message>
        <source>云端更新包大小不正确。</source>
        <translation>The update package size isn't valid.</translation>
    </message>
    <message>
        <source>云端更新清单格式不正确。</source>
        <translation>The update manifest isn't in a valid format.</translation>
    </message>
    <message>
        <source>云端更新清单不属于Orvanta。</source>
        <translation>The update manifest isn't for Orvanta.</translation>
    </message>
    <message>
        <source>云端更新清单缺少下载信息。</source>
        <translation>The update manifest has no download details.</translation>
    </message>
    <message>
        <source>%1 %2 已发布。</source>
        <translation>%1 %2 is available.</translation>
    </message>
    <message>
        <source>云端更新清单过大。</source>
        <translation>The update manifest is too large.</translation>
    </message>
    <message>
        <source>云端更新清单无法读取。</source>
        <translation>Couldn't read the update manifest.</translation>
    </message>
    <message>
        <source>更新包不是可读取的ZIP压缩包：%1</source>
        <translation>The update package isn't a readable ZIP archive: %1</translation>
    </message>
    <message>
        <source>更新包为空。</source>
        <translation>The update package is empty.</translation>
    </message>
    <message>
        <source>更新包目录结构不安全。</source>
        <translation>The update package's folder layout isn't safe.</translation>
    </message>
    <message>
        <source>更新包不能包含符号链接。</source>
        <translation>The update package can't contain symbolic links.</translation>
    </message>
    <message>
        <source>更新包缺少Orvanta.exe。</source>
        <translation>The update package has no Orvanta.exe.</translation>
    </message>
    <message>
        <source>云端更新包大小超过清单声明。</source>
        <translation>The update package is larger than its manifest says.</translation>
    </message>
    <message>
        <source>云端更新包下载不完整，可重新下载并断点续传。</source>
        <translation>The update package didn't download completely. Download again to resume where it stopped.</translation>
    </message>
    <message>
        <source>更新包校验失败，已删除损坏文件。</source>
        <translation>The update package failed its check, and the damaged file was deleted.</translation>
    </message>
</context>
<context>
    <name>YouTube</name>
    <message numerus="yes">
        <source>已打开 YouTube 登录窗口：请在其中登录 Google 账号，看到 YouTube 首页后会自动保存（最多等待 %n 分钟，按 Ctrl-C 取消）。</source>
        <translation>
            <numerusform>The YouTube sign-in window is open: sign in to your Google account there. The sign-in is saved once the YouTube home page appears (waiting up to %n minute; press Ctrl-C to cancel).</numerusform>
            <numerusform>The YouTube sign-in window is open: sign in to your Google account there. The sign-in is saved once the YouTube home page appears (waiting up to %n minutes; press Ctrl-C to cancel).</numerusform>
        </translation>
    </message>
    <message>
        <source>还没有登录 YouTube。</source>
        <translation>Not signed in to YouTube yet.</translation>
    </message>
    <message>
        <source>已取消 YouTube 登录。</source>
        <translation>YouTube sign-in canceled.</translation>
    </message>
    <message>
        <source>YouTube 登录窗口已关闭，没有保存登录。</source>
        <translation>The YouTube sign-in window was closed; no sign-in was saved.</translation>
    </message>
    <message>
        <source>等待 YouTube 登录超时：%1</source>
        <translation>Gave up waiting for the YouTube sign-in: %1</translation>
    </message>
    <message>
        <source>无法解析 YouTube：%1。%2。</source>
        <translation>Couldn't parse YouTube: %1. %2.</translation>
    </message>
    <message>
        <source>YouTube 解析失败：%1</source>
        <translation>Couldn't parse the YouTube video: %1</translation>
    </message>
    <message>
        <source>下载组件没有返回视频信息。</source>
        <translation>The downloader didn't return the video details.</translation>
    </message>
    <message>
        <source>YouTube 要求登录以确认不是机器人：请点击“YouTube 登录”登录后重试。</source>
        <translation>YouTube wants you to sign in to confirm you're human: click “YouTube sign-in”, sign in, then try again.</translation>
    </message>
    <message>
        <source>YouTube 要求重新登录：保存的 YouTube 登录可能已过期，请点击“YouTube 登录”重新登录后重试。</source>
        <translation>YouTube wants you to sign in again: the saved YouTube sign-in may have expired. Click “YouTube sign-in”, sign in again, then try again.</translation>
    </message>
    <message>
        <source>该视频有年龄限制：请点击“YouTube 登录”登录已满 18 岁的账号后重试。</source>
        <translation>This video has an age limit: click “YouTube sign-in”, sign in with an account aged 18 or over, then try again.</translation>
    </message>
    <message>
        <source>该视频有年龄限制：保存的 YouTube 登录可能已过期或账号未通过年龄验证，请点击“YouTube 登录”重新登录。</source>
        <translation>This video has an age limit: the saved YouTube sign-in may have expired, or the account's age isn't verified. Click “YouTube sign-in” to sign in again.</translation>
    </message>
    <message>
        <source>该视频仅限频道会员观看：请点击“YouTube 登录”登录会员账号后重试。</source>
        <translation>This video is for channel members: click “YouTube sign-in”, sign in with a member account, then try again.</translation>
    </message>
    <message>
        <source>该视频仅限频道会员观看：保存的 YouTube 登录不是会员账号或已过期，请点击“YouTube 登录”重新登录。</source>
        <translation>This video is for channel members: the saved YouTube sign-in isn't a member account or has expired. Click “YouTube sign-in” to sign in again.</translation>
    </message>
    <message>
        <source>YouTube 的页面已变化，当前的 yt-dlp 无法解析：请点击“更新下载组件”后重试。</source>
        <translation>YouTube's pages have changed and the current yt-dlp can't read them: click “Update downloader”, then try again.</translation>
    </message>
    <message>
        <source>请先打开 YouTube 登录页，在浏览器中登录后再保存。</source>
        <translation>Open the YouTube sign-in page first, sign in in the browser, then save.</translation>
    </message>
    <message>
        <source>没有连接到 YouTube 登录窗口，请重新打开。</source>
        <translation>Not connected to the YouTube sign-in window. Open it again.</translation>
    </message>
    <message>
        <source>还没有登录 YouTube。请在打开的浏览器中完成登录后再保存。</source>
        <translation>Not signed in to YouTube yet. Finish signing in in the open browser, then save.</translation>
    </message>
    <message>
        <source>这不是 Netscape 格式的 cookies.txt 文件。</source>
        <translation>This isn't a cookies.txt file in Netscape format.</translation>
    </message>
    <message>
        <source>cookies.txt 中没有可用的 YouTube 登录信息。</source>
        <translation>The cookies.txt has no usable YouTube sign-in.</translation>
    </message>
    <message>
        <source>无法读取这个 cookies.txt 文件。</source>
        <translation>Can't read this cookies.txt file.</translation>
    </message>
    <message>
        <source>cookies.txt 文件过大（超过 4 MiB），请只导出 YouTube 的 Cookie。</source>
        <translation>The cookies.txt file is too large (over 4 MiB). Export only YouTube's cookies.</translation>
    </message>
    <message>
        <source>没有找到 Microsoft Edge，无法打开 YouTube 登录页。</source>
        <translation>Microsoft Edge wasn't found, so the YouTube sign-in page can't be opened.</translation>
    </message>
    <message>
        <source>YouTube 登录窗口启动失败，请确认 %1 可以正常打开。</source>
        <translation>Couldn't start the YouTube sign-in window. Make sure %1 opens normally.</translation>
    </message>
    <message>
        <source>YouTube 登录窗口的浏览器资料无法删除，请关闭该浏览器窗口后再试。</source>
        <translation>Couldn't delete the YouTube sign-in window's browser profile. Close that browser window and try again.</translation>
    </message>
</context>
</TS>

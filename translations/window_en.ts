<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Downloads</name>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>打开目录</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>打开文件</source>
        <translation>Open file</translation>
    </message>
    <message>
        <source>移除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>约 %1 MB</source>
        <translation>about %1 MB</translation>
    </message>
    <message>
        <source>等待下载</source>
        <translation>Queued</translation>
    </message>
    <message>
        <source>下载中</source>
        <translation>Downloading</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation>Paused</translation>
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
        <source>已取消</source>
        <translation>Canceled</translation>
    </message>
    <message>
        <source>%1/s</source>
        <translation>%1/s</translation>
    </message>
    <message>
        <source>已下载 %1 / %2</source>
        <translation>%1 of %2 downloaded</translation>
    </message>
    <message>
        <source>已下载 %1</source>
        <translation>%1 downloaded</translation>
    </message>
    <message>
        <source>视频</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>音频</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>合并中</source>
        <translation>Merging</translation>
    </message>
    <message>
        <source>整理中</source>
        <translation>Finishing</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <comment>step and share</comment>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>速度 %1</source>
        <translation>Speed %1</translation>
    </message>
    <message>
        <source>剩余 %1</source>
        <translation>%1 left</translation>
    </message>
    <message>
        <source>已暂停在 %1</source>
        <translation>Paused at %1</translation>
    </message>
    <message>
        <source>点击继续接着下载</source>
        <translation>Click Resume to continue</translation>
    </message>
    <message>
        <source>已完成：%1</source>
        <translation>Done: %1</translation>
    </message>
    <message>
        <source>文件已保存</source>
        <translation>file saved</translation>
    </message>
    <message>
        <source>双击打开所在文件夹</source>
        <translation>Double-click to open its folder</translation>
    </message>
    <message>
        <source>没有记录失败原因</source>
        <translation>no reason was recorded</translation>
    </message>
    <message>
        <source>已中断：%1</source>
        <translation>Interrupted: %1</translation>
    </message>
    <message>
        <source>下载失败：%1</source>
        <translation>Download failed: %1</translation>
    </message>
    <message>
        <source>已取消，可点击重试重新下载</source>
        <translation>Canceled. Click Retry to download it again</translation>
    </message>
    <message>
        <source>视频下载</source>
        <translation>Video download</translation>
    </message>
    <message>
        <source>任务%1，请稍候。</source>
        <translation>%1 — please wait.</translation>
    </message>
    <message>
        <source>任务已暂停。</source>
        <translation>The job is paused.</translation>
    </message>
    <message>
        <source>只有下载中或等待中的任务可以暂停。</source>
        <translation>Only downloading or queued jobs can be paused.</translation>
    </message>
    <message>
        <source>任务正在下载。</source>
        <translation>The job is downloading.</translation>
    </message>
    <message>
        <source>任务已完成。</source>
        <translation>The job is done.</translation>
    </message>
    <message>
        <source>任务已取消，请点击重试重新下载。</source>
        <translation>The job was canceled. Click Retry to download it again.</translation>
    </message>
    <message>
        <source>这个任务不能继续。</source>
        <translation>This job can't be resumed.</translation>
    </message>
    <message>
        <source>任务已取消。</source>
        <translation>The job was canceled.</translation>
    </message>
    <message>
        <source>任务完成后才能打开文件。</source>
        <translation>The file can be opened once the job is done.</translation>
    </message>
    <message>
        <source>任务已暂停，请点击继续。</source>
        <translation>The job is paused. Click Resume.</translation>
    </message>
    <message>
        <source>下载任务  /  当前列表</source>
        <translation>Downloads  /  This platform</translation>
    </message>
    <message>
        <source>全部任务</source>
        <translation>All jobs</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>速度</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>画质</source>
        <translation>Quality</translation>
    </message>
    <message>
        <source>不限速</source>
        <translation>No limit</translation>
    </message>
    <message>
        <source>限速 </source>
        <translation>Limit </translation>
    </message>
    <message>
        <source>所有下载共用的速度上限，0 为不限速；修改后一秒内生效</source>
        <translation>One speed limit shared by all downloads; 0 means no limit. Takes effect within a second.</translation>
    </message>
    <message>
        <source>B站</source>
        <translation>Bilibili</translation>
    </message>
    <message>
        <source>抖音</source>
        <translation>Douyin</translation>
    </message>
    <message>
        <source>重复的下载</source>
        <translation>Duplicate download</translation>
    </message>
    <message>
        <source>这个视频已在下载列表中</source>
        <translation>This video is already in the queue</translation>
    </message>
    <message>
        <source>「%1」已在%2的下载列表中（%3）。再加入一次会另存一个文件。</source>
        <translation>“%1” is already in the %2 queue (%3). Adding it again saves a second file.</translation>
    </message>
    <message>
        <source>仍然加入</source>
        <translation>Add anyway</translation>
    </message>
    <message>
        <source>不加入</source>
        <translation>Don't add</translation>
    </message>
    <message>
        <source>这个平台还没有下载任务。点击“全部任务”可查看其他平台的任务。</source>
        <translation>No downloads for this platform yet. Click “All jobs” to see the other platforms' jobs.</translation>
    </message>
    <message>
        <source>还没有下载任务。解析链接后点击“加入下载列表”，任务会显示在这里。</source>
        <translation>No downloads yet. Parse a link and click “Add to queue”; the job shows up here.</translation>
    </message>
    <message>
        <source>下载任务  /  全部任务</source>
        <translation>Downloads  /  All platforms</translation>
    </message>
    <message>
        <source>只看当前平台</source>
        <translation>This platform only</translation>
    </message>
    <message>
        <source>选中任务可查看进度详情、文件位置或失败原因。</source>
        <translation>Select a job to see its progress, file location or why it failed.</translation>
    </message>
    <message>
        <source>暂停下载，稍后可继续</source>
        <translation>Pause the download; you can resume it later</translation>
    </message>
    <message>
        <source>接着下载暂停的任务</source>
        <translation>Continue the paused download</translation>
    </message>
    <message>
        <source>取消下载并删除临时文件</source>
        <translation>Cancel the download and delete its temporary files</translation>
    </message>
    <message>
        <source>从头重新下载</source>
        <translation>Download again from the start</translation>
    </message>
    <message>
        <source>打开任务的下载目录</source>
        <translation>Open the job's download folder</translation>
    </message>
    <message>
        <source>用默认程序打开下载好的文件</source>
        <translation>Open the downloaded file with its default program</translation>
    </message>
    <message>
        <source>从列表中移除任务</source>
        <translation>Remove the job from the list</translation>
    </message>
    <message>
        <source>先在列表中选中一条任务。</source>
        <translation>Select a job in the list first.</translation>
    </message>
    <message>
        <source>任务没有完成，重新下载</source>
        <translation>The job didn't finish; download it again</translation>
    </message>
    <message>
        <source>「%1」会停止下载，已下载的 %2 未完成数据会被删除，之后不能再接着下载。已下载完成的文件不受影响。</source>
        <translation>“%1” stops downloading and the %2 of unfinished data it fetched is deleted, so it can't be resumed. Finished files are not affected.</translation>
    </message>
    <message>
        <source>「%1」会停止下载，并从列表中移除。已下载完成的文件不受影响。</source>
        <translation>“%1” stops downloading and is removed from the list. Finished files are not affected.</translation>
    </message>
    <message>
        <source>「%1」已下载的 %2 未完成数据会被删除，之后不能再接着下载。已下载完成的文件不受影响。</source>
        <translation>The %2 of unfinished data that “%1” fetched is deleted, so it can't be resumed. Finished files are not affected.</translation>
    </message>
    <message>
        <source>移除下载任务</source>
        <translation>Remove download</translation>
    </message>
    <message>
        <source>移除这个下载任务？</source>
        <translation>Remove this download?</translation>
    </message>
    <message>
        <source>移除并删除数据</source>
        <translation>Remove and delete data</translation>
    </message>
    <message>
        <source>保留</source>
        <translation>Keep</translation>
    </message>
    <message>
        <source>下载任务</source>
        <translation>DOWNLOADS</translation>
    </message>
    <message>
        <source>选择下载目录</source>
        <translation>Choose download folder</translation>
    </message>
</context>
<context>
    <name>Extras</name>
    <message>
        <source>保存为 ASS 字幕（播放器可显示）</source>
        <translation>Save as ASS subtitles (players can show them)</translation>
    </message>
    <message>
        <source>保存原始弹幕 XML</source>
        <translation>Save the original danmaku XML</translation>
    </message>
    <message>
        <source>弹幕设置…</source>
        <translation>Danmaku settings…</translation>
    </message>
    <message>
        <source>写入封面、标题、UP主、日期和简介</source>
        <translation>Embed cover, title, uploader, date and description</translation>
    </message>
    <message>
        <source>封面另存为图片</source>
        <translation>Save the cover as an image</translation>
    </message>
    <message>
        <source>媒体库信息文件（.nfo）</source>
        <translation>Media library info file (.nfo)</translation>
    </message>
    <message>
        <source>字幕</source>
        <translation>Subtitles</translation>
    </message>
    <message>
        <source>弹幕</source>
        <translation>Danmaku</translation>
    </message>
    <message>
        <source>封面与信息</source>
        <translation>Cover &amp; info</translation>
    </message>
    <message>
        <source>（自动生成）</source>
        <translation> (auto-generated)</translation>
    </message>
    <message>
        <source>没有读到字幕（部分字幕需要登录 B站）</source>
        <translation>No subtitles found (some need a Bilibili sign-in)</translation>
    </message>
    <message>
        <source>这个视频没有可下载的字幕</source>
        <translation>This video has no subtitles to download</translation>
    </message>
    <message>
        <source>嵌入视频文件</source>
        <translation>Embed in the video file</translation>
    </message>
    <message>
        <source>另存为 .srt 文件</source>
        <translation>Save as .srt files</translation>
    </message>
    <message>
        <source>字幕（%1）</source>
        <translation>Subtitles (%1)</translation>
    </message>
    <message>
        <source>只保存音频，转为 MP3（LAME V0）。</source>
        <translation>Audio only, converted to MP3 (LAME V0).</translation>
    </message>
    <message>
        <source>只保存音频：Hi-Res 无损音轨保存为 .flac。</source>
        <translation>Audio only: the Hi-Res lossless track is saved as .flac.</translation>
    </message>
    <message>
        <source>只保存音频，不重新编码（.m4a）。</source>
        <translation>Audio only, not re-encoded (.m4a).</translation>
    </message>
    <message>
        <source>Hi-Res 无损音轨需要 MKV：这个视频将保存为 MKV。</source>
        <translation>The Hi-Res lossless track needs MKV: this video will be saved as MKV.</translation>
    </message>
    <message>
        <source>弹幕另存为同名 .danmaku.ass，可在播放器中作为字幕加载。</source>
        <translation>Danmaku (bullet comments) are saved beside the video as .danmaku.ass; players can load them as subtitles.</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>视频平台</source>
        <translation>PLATFORMS</translation>
    </message>
    <message>
        <source>正在检查组件</source>
        <translation>Checking components</translation>
    </message>
    <message>
        <source>请稍候…</source>
        <translation>Please wait…</translation>
    </message>
    <message>
        <source>检查更新</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>平台设置</source>
        <translation>Platform settings</translation>
    </message>
    <message>
        <source>YouTube 登录</source>
        <translation>YouTube sign-in</translation>
    </message>
    <message>
        <source>打开目录</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>保存至</source>
        <translation>Save to</translation>
    </message>
    <message>
        <source>更改</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>粘贴</source>
        <translation>Paste</translation>
    </message>
    <message>
        <source>开始解析</source>
        <translation>Parse</translation>
    </message>
    <message>
        <source>批量解析</source>
        <translation>Batch parse</translation>
    </message>
    <message>
        <source>等待链接</source>
        <translation>Waiting for a link</translation>
    </message>
    <message>
        <source>粘贴地址后开始解析。</source>
        <translation>Paste a link, then parse it.</translation>
    </message>
    <message>
        <source>详情</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>收起</source>
        <translation>Collapse</translation>
    </message>
    <message>
        <source>重新选择画质</source>
        <translation>Choose quality again</translation>
    </message>
    <message>
        <source>视频画质</source>
        <translation>Video quality</translation>
    </message>
    <message>
        <source>音频音质</source>
        <translation>Audio quality</translation>
    </message>
    <message>
        <source>附加内容</source>
        <translation>Extras</translation>
    </message>
    <message>
        <source>格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>整个列表</source>
        <translation>Whole list</translation>
    </message>
    <message>
        <source>加入下载列表</source>
        <translation>Add to queue</translation>
    </message>
    <message>
        <source>B站视频</source>
        <translation>Bilibili</translation>
    </message>
    <message>
        <source>画质与音轨下载</source>
        <translation>Quality and audio track</translation>
    </message>
    <message>
        <source>B站视频下载</source>
        <translation>Download Bilibili videos</translation>
    </message>
    <message>
        <source>解析当前账号可访问的画质与音轨</source>
        <translation>Finds the qualities and audio tracks your account can access</translation>
    </message>
    <message>
        <source>视频链接、BV 号或 av 号</source>
        <translation>Video link, BV or av number</translation>
    </message>
    <message>
        <source>粘贴 B站视频链接</source>
        <translation>Paste a Bilibili video link</translation>
    </message>
    <message>
        <source>支持 %1、%2、BV 号和 av 号</source>
        <translation>Supports %1, %2, BV and av numbers</translation>
    </message>
    <message>
        <source>登录 B站</source>
        <translation>Sign in to Bilibili</translation>
    </message>
    <message>
        <source>YouTube 视频下载</source>
        <translation>Download YouTube videos</translation>
    </message>
    <message>
        <source>画质与音轨分开选择，自动合并输出</source>
        <translation>Pick video quality and audio track separately; they are merged for you</translation>
    </message>
    <message>
        <source>YouTube 视频链接</source>
        <translation>YouTube video link</translation>
    </message>
    <message>
        <source>粘贴 %1 或 %2 链接</source>
        <translation>Paste a %1 or %2 link</translation>
    </message>
    <message>
        <source>支持单个视频，最高选择 4K 画质</source>
        <translation>Single videos, up to 4K</translation>
    </message>
    <message>
        <source>网络设置</source>
        <translation>Network settings</translation>
    </message>
    <message>
        <source>抖音视频</source>
        <translation>Douyin</translation>
    </message>
    <message>
        <source>分享文案与无水印</source>
        <translation>Share text, no watermark</translation>
    </message>
    <message>
        <source>抖</source>
        <translation>DY</translation>
    </message>
    <message>
        <source>抖音视频下载</source>
        <translation>Download Douyin videos</translation>
    </message>
    <message>
        <source>从分享链接或整段分享文案识别视频</source>
        <translation>Finds the video in a share link or a whole share text</translation>
    </message>
    <message>
        <source>抖音分享链接或分享文案</source>
        <translation>Douyin share link or share text</translation>
    </message>
    <message>
        <source>粘贴抖音分享文案</source>
        <translation>Paste a Douyin share text</translation>
    </message>
    <message>
        <source>支持 %1、%2 及整段分享文案</source>
        <translation>Supports %1, %2 and whole share texts</translation>
    </message>
    <message>
        <source>抖音验证</source>
        <translation>Douyin verification</translation>
    </message>
    <message>
        <source>正在解析…</source>
        <translation>Parsing…</translation>
    </message>
    <message>
        <source>下载组件已就绪</source>
        <translation>Download components ready</translation>
    </message>
    <message>
        <source>下载组件异常</source>
        <translation>Download components have a problem</translation>
    </message>
    <message>
        <source>本地原生应用</source>
        <translation>Native desktop app</translation>
    </message>
    <message>
        <source>请重新解压完整安装包</source>
        <translation>Unpack the complete package again</translation>
    </message>
    <message>
        <source>yt-dlp %1 可更新</source>
        <translation>yt-dlp %1 is available</translation>
    </message>
    <message>
        <source>点击查看检查报告</source>
        <translation>Click to see the check report</translation>
    </message>
    <message>
        <source>下载组件检查</source>
        <translation>Download components</translation>
    </message>
    <message>
        <source>yt-dlp、FFmpeg 和 Node.js 的检查结果；复制后可附在问题反馈里。</source>
        <translation>The check results of yt-dlp, FFmpeg and Node.js. Copy them into a problem report if you need to.</translation>
    </message>
    <message>
        <source>检查还没有结束，请稍候再打开。</source>
        <translation>The check hasn't finished yet. Open this again in a moment.</translation>
    </message>
    <message>
        <source>正在检查组件…</source>
        <translation>Checking components…</translation>
    </message>
    <message>
        <source>正在更新下载组件…</source>
        <translation>Updating the downloader…</translation>
    </message>
    <message>
        <source>每周检查一次 yt-dlp 新版本</source>
        <translation>Check for a new yt-dlp once a week</translation>
    </message>
    <message>
        <source>更新下载组件</source>
        <translation>Update downloader</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>已复制</source>
        <translation>Copied</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>%1 的命令行下载正在运行，它管理着同一个下载列表。请等它结束后再打开窗口。</source>
        <translation>A command-line download of %1 is running and manages the same download list. Open the window once it has finished.</translation>
    </message>
    <message>
        <source>软件启动失败：

%1

错误记录：%2</source>
        <translation>Orvanta couldn't start:

%1

Error log: %2</translation>
    </message>
    <message>
        <source>Cookie 文件 (*.txt);;所有文件 (*)</source>
        <translation>Cookie files (*.txt);;All files (*)</translation>
    </message>
</context>
<context>
    <name>Notices</name>
    <message>
        <source>%1，然后开始解析。</source>
        <translation>%1, then parse it.</translation>
    </message>
    <message>
        <source>剪贴板为空</source>
        <translation>The clipboard is empty</translation>
    </message>
    <message>
        <source>请复制视频链接后再点击粘贴。</source>
        <translation>Copy a video link, then click Paste.</translation>
    </message>
    <message>
        <source>请粘贴链接</source>
        <translation>Paste a link</translation>
    </message>
    <message>
        <source>正在读取列表</source>
        <translation>Reading the list</translation>
    </message>
    <message>
        <source>列表会随读取逐页显示，选好要下载的视频后加入下载列表。</source>
        <translation>The list fills in page by page. Pick the videos you want, then add them to the queue.</translation>
    </message>
    <message>
        <source>视频与列表</source>
        <translation>Video or list</translation>
    </message>
    <message>
        <source>这个链接同时指向一个列表</source>
        <translation>This link also points to a list</translation>
    </message>
    <message>
        <source>可以只下载这一个视频，也可以打开整个列表，挑选要下载的视频。</source>
        <translation>Download just this video, or open the whole list and pick the videos you want.</translation>
    </message>
    <message>
        <source>整个列表</source>
        <translation>Whole list</translation>
    </message>
    <message>
        <source>只下载这一个</source>
        <translation>Just this video</translation>
    </message>
    <message>
        <source>正在解析</source>
        <translation>Parsing</translation>
    </message>
    <message>
        <source>正在读取视频信息和可用画质，请稍候…</source>
        <translation>Reading the video's details and qualities…</translation>
    </message>
    <message>
        <source>已切换到%1</source>
        <translation>Switched to %1</translation>
    </message>
    <message>
        <source>链接属于%1，已从%2切换过来，正在读取视频信息和可用画质…</source>
        <translation>The link belongs to %1, so Orvanta switched over from %2. Reading the video's details and qualities…</translation>
    </message>
    <message>
        <source>已自动切换到%1。</source>
        <translation> Switched to %1 automatically.</translation>
    </message>
    <message>
        <source>解析完成</source>
        <translation>Parsed</translation>
    </message>
    <message>
        <source>找到 %1，音轨已包含在视频中。</source>
        <translation>Found %1; the sound is part of the video.</translation>
    </message>
    <message>
        <source>找到 %1和 %2。</source>
        <translation>Found %1 and %2.</translation>
    </message>
    <message>
        <source>操作失败</source>
        <translation>Something went wrong</translation>
    </message>
    <message>
        <source>未知错误。</source>
        <translation>Unknown error.</translation>
    </message>
    <message>
        <source>请选择画质</source>
        <translation>Choose a quality</translation>
    </message>
    <message>
        <source>没有重复加入</source>
        <translation>Not added again</translation>
    </message>
    <message>
        <source>已加入下载</source>
        <translation>Added to the queue</translation>
    </message>
    <message>
        <source>任务已进入下载列表。</source>
        <translation>The job is in the download list.</translation>
    </message>
    <message>
        <source>下载完成</source>
        <translation>Download finished</translation>
    </message>
    <message>
        <source>下载失败</source>
        <translation>Download failed</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>下载已暂停</source>
        <translation>Download paused</translation>
    </message>
    <message>
        <source>下载已取消</source>
        <translation>Download canceled</translation>
    </message>
    <message>
        <source>任务已移除</source>
        <translation>Job removed</translation>
    </message>
    <message>
        <source>已限速</source>
        <translation>Speed limit set</translation>
    </message>
    <message>
        <source>已取消限速</source>
        <translation>Speed limit removed</translation>
    </message>
    <message>
        <source>所有下载合计不超过 %1 KiB/s。</source>
        <translation>All downloads together stay under %1 KiB/s.</translation>
    </message>
    <message>
        <source>下载不再限速。</source>
        <translation>Downloads are no longer limited.</translation>
    </message>
    <message>
        <source>请选择下载任务</source>
        <translation>Select a download</translation>
    </message>
    <message>
        <source>无法操作这个任务</source>
        <translation>Can't do that with this job</translation>
    </message>
    <message>
        <source>文件已不在原来的位置</source>
        <translation>The file is no longer where it was</translation>
    </message>
    <message>
        <source>暂停完成后继续下载</source>
        <translation>Resumes once the pause is done</translation>
    </message>
    <message>
        <source>任务的状态已经变化，请看列表中的最新状态。</source>
        <translation>The job's state has changed; see the list for its current state.</translation>
    </message>
    <message>
        <source>正在移除</source>
        <translation>Removing</translation>
    </message>
    <message>
        <source>下载目录已保存</source>
        <translation>Download folder saved</translation>
    </message>
    <message>
        <source>xdg-open 退出码 %1</source>
        <translation>xdg-open exit code %1</translation>
    </message>
    <message>
        <source>没有可以打开文件夹的程序，请手动打开：%1（%2）</source>
        <translation>No program can open the folder. Open it yourself: %1 (%2)</translation>
    </message>
    <message>
        <source>没有可以打开这个文件的程序，请手动打开：%1（%2）</source>
        <translation>No program can open this file. Open it yourself: %1 (%2)</translation>
    </message>
</context>
<context>
    <name>ResultCard</name>
    <message>
        <source>未命名视频</source>
        <translation>Untitled video</translation>
    </message>
    <message>
        <source>作者：%1</source>
        <translation>By %1</translation>
    </message>
    <message>
        <source>时长：%1</source>
        <translation>Length: %1</translation>
    </message>
    <message>
        <source>视频信息已读取</source>
        <translation>Video details loaded</translation>
    </message>
    <message>
        <source>仅音频</source>
        <translation>Audio only</translation>
    </message>
    <message>
        <source>仅音频（转为 MP3）</source>
        <translation>Audio only (MP3)</translation>
    </message>
    <message>
        <source>当前画质已包含音频</source>
        <translation>This quality includes audio</translation>
    </message>
    <message>
        <source>音频</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>视频</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>含音频</source>
        <translation>with audio</translation>
    </message>
    <message>
        <source>需合并音轨</source>
        <translation>audio merged in</translation>
    </message>
    <message>
        <source>封面图片过大。</source>
        <translation>The cover image is too large.</translation>
    </message>
</context>
<context>
    <name>Tray</name>
    <message>
        <source>下载完成</source>
        <translation>Download finished</translation>
    </message>
    <message>
        <source>下载失败</source>
        <translation>Download failed</translation>
    </message>
</context>
</TS>
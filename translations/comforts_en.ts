<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="en">
<context>
    <name>TrayAndClipboard</name>
    <message>
        <source>显示窗口</source>
        <translation>Show window</translation>
    </message>
    <message>
        <source>全部暂停</source>
        <translation>Pause all</translation>
    </message>
    <message>
        <source>全部继续</source>
        <translation>Resume all</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>关闭窗口</source>
        <translation>Close window</translation>
    </message>
    <message>
        <source>下载任务</source>
        <translation>Downloads</translation>
    </message>
    <message>
        <source>还有下载正在进行</source>
        <translation>Downloads are still running</translation>
    </message>
    <message>
        <source>可以把窗口收进系统托盘，下载继续进行；也可以暂停全部下载并退出，下次打开时从断点接着下载。</source>
        <translation>Orvanta can keep downloading from the system tray, or pause everything and quit. Paused downloads pick up where they left off next time.</translation>
    </message>
    <message>
        <source>记住我的选择</source>
        <translation>Remember my choice</translation>
    </message>
    <message>
        <source>在托盘中继续下载</source>
        <translation>Keep downloading in tray</translation>
    </message>
    <message>
        <source>暂停并退出</source>
        <translation>Pause and quit</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>下载在后台继续。点击托盘图标打开窗口，右键菜单可以暂停或退出。</source>
        <translation>Downloads continue in the background. Click the tray icon to open the window, or right-click it to pause or quit.</translation>
    </message>
    <message>
        <source>没有可暂停的任务</source>
        <translation>Nothing to pause</translation>
    </message>
    <message>
        <source>没有正在下载或等待中的任务。</source>
        <translation>No downloads are running or waiting.</translation>
    </message>
    <message>
        <source>已全部暂停</source>
        <translation>All paused</translation>
    </message>
    <message numerus="yes">
        <source>%n 个任务已暂停，可以随时全部继续。</source>
        <translation>
            <numerusform>%n download paused. Resume all picks it up again.</numerusform><numerusform>%n downloads paused. Resume all picks them up again.</numerusform></translation>
    </message>
    <message>
        <source>没有可继续的任务</source>
        <translation>Nothing to resume</translation>
    </message>
    <message>
        <source>没有已暂停的任务。</source>
        <translation>No downloads are paused.</translation>
    </message>
    <message>
        <source>已全部继续</source>
        <translation>All resumed</translation>
    </message>
    <message numerus="yes">
        <source>%n 个任务继续下载，同时最多下载 3 个。</source>
        <translation>
            <numerusform>%n download resumed. Up to 3 run at a time.</numerusform><numerusform>%n downloads resumed. Up to 3 run at a time.</numerusform></translation>
    </message>
    <message>
        <source>正在监听剪贴板</source>
        <translation>Watching the clipboard</translation>
    </message>
    <message>
        <source>复制 B站、YouTube 或抖音链接后会自动填入并解析，下载仍需你确认。</source>
        <translation>Copy a Bilibili, YouTube or Douyin link and it's filled in and parsed for you. Downloads still need your click.</translation>
    </message>
    <message>
        <source>已停止监听剪贴板</source>
        <translation>Stopped watching the clipboard</translation>
    </message>
    <message>
        <source>已从剪贴板读取链接，正在解析</source>
        <translation>Link taken from the clipboard, parsing…</translation>
    </message>
    <message>
        <source>监听剪贴板</source>
        <translation>Watch clipboard</translation>
    </message>
    <message>
        <source>开启后，在任何地方复制的 B站、YouTube 或抖音链接会自动填入并解析；下载仍需点击确认</source>
        <translation>When on, Bilibili, YouTube and Douyin links you copy anywhere are filled in and parsed for you; downloading still takes a click</translation>
    </message>
    <message>
        <source>下载进行中关闭窗口时</source>
        <translation>When closing the window during downloads</translation>
    </message>
    <message>
        <source>每次询问</source>
        <translation>Ask every time</translation>
    </message>
</context>
</TS>
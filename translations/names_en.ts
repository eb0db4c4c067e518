<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>NameTemplate</name>
    <message>
        <source>文件名模板不能为空。</source>
        <translation>The file name template can't be empty.</translation>
    </message>
    <message>
        <source>文件名模板用“/”分隔文件夹，不能包含“\”。</source>
        <translation>Use “/” to separate folders in the file name template, not “\”.</translation>
    </message>
    <message>
        <source>文件名模板不能包含盘符或“:”：文件只能保存在下载目录之内。</source>
        <translation>The file name template can't contain a drive letter or “:”. Files are always saved inside the download folder.</translation>
    </message>
    <message>
        <source>文件名模板不能以“/”开头：文件只能保存在下载目录之内。</source>
        <translation>The file name template can't start with “/”. Files are always saved inside the download folder.</translation>
    </message>
    <message>
        <source>文件名模板不能包含控制字符。</source>
        <translation>The file name template can't contain control characters.</translation>
    </message>
    <message>
        <source>文件名模板不能包含字符 %1。</source>
        <translation>The file name template can't contain the character %1.</translation>
    </message>
    <message>
        <source>文件名模板中的花括号不成对。</source>
        <translation>The braces in the file name template don't match.</translation>
    </message>
    <message>
        <source>文件名模板中的 %1 不是可用的标记。可用的标记：%2</source>
        <translation>%1 isn't a token you can use in the file name template. Available tokens: %2</translation>
    </message>
    <message>
        <source>文件名模板中有空的文件夹名（连续的“/”或以“/”结尾）。</source>
        <translation>The file name template has an empty folder name (two “/” in a row, or a “/” at the end).</translation>
    </message>
    <message>
        <source>文件名模板中的文件夹不能是“.”或“..”：文件只能保存在下载目录之内。</source>
        <translation>Folders in the file name template can't be “.” or “..”. Files are always saved inside the download folder.</translation>
    </message>
    <message>
        <source>文件名模板的文件名部分至少要有一个标记（例如 {title}），否则每个下载都会同名。</source>
        <translation>The file name part of the template needs at least one token (such as {title}), or every download would get the same name.</translation>
    </message>
    <message>
        <source>这次下载的文件名模板（如 {uploader}/{title}-{quality}），不改变设置。</source>
        <translation>File name template for this download (such as {uploader}/{title}-{quality}); the settings stay unchanged.</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>示例视频标题</source>
        <translation>Example video title</translation>
    </message>
    <message>
        <source>示例UP主</source>
        <translation>Example uploader</translation>
    </message>
    <message>
        <source>示例合集</source>
        <translation>Example collection</translation>
    </message>
    <message>
        <source>单个视频：%1
合集中的视频：%2</source>
        <translation>Single video: %1
Video in a collection: %2</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>文件名模板决定下载完成的文件叫什么、放在哪个子文件夹；“/”分隔文件夹，文件始终保存在平台的下载目录之内。</source>
        <translation>The file name template sets what finished downloads are called and which subfolder they go in. Use “/” to separate folders; files always stay inside the platform's download folder.</translation>
    </message>
    <message>
        <source>文件名模板</source>
        <translation>File name template</translation>
    </message>
    <message>
        <source>标题、UP主、视频编号、分P、合集序号、画质、上传日期（YYYY-MM-DD）、平台；没有值的标记为空，为空的文件夹会省略。合集中的视频放在合集文件夹中，模板里没有 {index} 时文件名以序号开头。</source>
        <translation>Title, uploader, video ID, part, number in the collection, quality, upload date (YYYY-MM-DD), platform. A token without a value is left empty, and empty folders are skipped. Videos from a collection go in the collection's folder; their file names start with their number unless the template uses {index}.</translation>
    </message>
    <message>
        <source>界面语言 / Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>跟随系统 / System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>重启后生效 / Takes effect after restart</source>
        <translation>Takes effect after restart</translation>
    </message>
    <message>
        <source>设置已保存</source>
        <translation>Settings saved</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>恢复默认</source>
        <translation>Restore default</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
</TS>

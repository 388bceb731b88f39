<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QUIMessageBox</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>OK (%1 s)</source>
        <translation>确定 (%1 秒)</translation>
    </message>
</context>
<context>
    <name>QUITipBox</name>
    <message>
        <source>%1 (closes in %2 s)</source>
        <translation>%1 (%2 秒后关闭)</translation>
    </message>
</context>
<context>
    <name>QUITitleBar</name>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
</TS>

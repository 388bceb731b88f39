<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>Alert</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Zendrel already started!</source>
        <translation>Zendrel 已经启动！</translation>
    </message>
    <message>
        <source>Zendrel test station: the device library is being built; no window yet.</source>
        <translation>Zendrel 测试站：设备库正在构建，暂无主窗口。</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>QUIMessageBox</name>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK (%1 s)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QUITipBox</name>
    <message>
        <source>%1 (closes in %2 s)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QUITitleBar</name>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>

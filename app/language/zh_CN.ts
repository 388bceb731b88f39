<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AppSettingsNotice</name>
    <message>
        <source>not a regular file</source>
        <translation>不是普通文件</translation>
    </message>
    <message>
        <source>its text is not the UTF-16 its byte-order mark announces</source>
        <translation>其内容不是其字节顺序标记所表明的 UTF-16 文本</translation>
    </message>
    <message>
        <source>larger than %1 bytes</source>
        <translation>大于 %1 字节</translation>
    </message>
    <message>
        <source>no memory for reading: %1</source>
        <translation>没有可用于读取的内存：%1</translation>
    </message>
    <message>
        <source>cannot reach its copy for reading through /proc: %1</source>
        <translation>无法通过 /proc 访问其读取副本：%1</translation>
    </message>
    <message>
        <source>%1 is another file</source>
        <translation>%1 是另一个文件</translation>
    </message>
    <message>
        <source>%1 could not be opened</source>
        <translation>无法打开 %1</translation>
    </message>
    <message>
        <source>These settings files could not be read. This run uses the defaults in their place, and they are not saved until they can be read:</source>
        <translation>以下设置文件无法读取。本次运行使用默认值代替，在能够读取之前不会保存这些文件：</translation>
    </message>
    <message>
        <source>it could not be read (%1); it is not written until a read of it succeeds</source>
        <translation>无法读取该文件（%1）；在能够读取之前不会写入该文件</translation>
    </message>
    <message>
        <source>it would be larger than %1 bytes, more than a start reads</source>
        <translation>写入后将大于 %1 字节，超过启动时可读取的大小</translation>
    </message>
    <message>
        <source>disk full</source>
        <translation>磁盘已满</translation>
    </message>
    <message>
        <source>no access</source>
        <translation>无访问权限</translation>
    </message>
    <message>
        <source>it is not a plain file</source>
        <translation>它不是普通文件</translation>
    </message>
    <message>
        <source>it belongs to another user</source>
        <translation>它属于其他用户</translation>
    </message>
    <message>
        <source>it is read-only, mode %1</source>
        <translation>它是只读的，权限 %1</translation>
    </message>
    <message>
        <source>its folder %1 does not exist</source>
        <translation>其文件夹 %1 不存在</translation>
    </message>
    <message>
        <source>its folder %1: %2</source>
        <translation>其文件夹 %1：%2</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 不是文件夹</translation>
    </message>
    <message>
        <source>cannot keep its owner: %1</source>
        <translation>无法保留其所有者：%1</translation>
    </message>
    <message>
        <source>cannot keep its mode: %1</source>
        <translation>无法保留其权限：%1</translation>
    </message>
    <message>
        <source>cannot replace it: %1</source>
        <translation>无法替换该文件：%1</translation>
    </message>
    <message>
        <source>it was replaced, but its folder was not flushed: %1</source>
        <translation>文件已替换，但其文件夹未能刷新到磁盘：%1</translation>
    </message>
    <message>
        <source>format error</source>
        <translation>格式错误</translation>
    </message>
    <message>
        <source>the new file could not be read back</source>
        <translation>无法读回新文件</translation>
    </message>
    <message>
        <source>key %1 did not read back as written</source>
        <translation>键 %1 读回的值与写入的不同</translation>
    </message>
    <message>
        <source>key %1 read back but was not written</source>
        <translation>读回了未写入的键 %1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>it could not be read (%1), and this run used the defaults in its place</source>
        <translation>无法读取该文件（%1），本次运行使用了默认值代替</translation>
    </message>
    <message>
        <source>These settings files are not saved, and each keeps what it held:</source>
        <translation>以下设置文件未保存，各文件保持原有内容：</translation>
    </message>
</context>
<context>
    <name>AppValues</name>
    <message>
        <source>missing from the login file</source>
        <translation>登录文件中没有此项</translation>
    </message>
    <message>
        <source>missing from the deployment configuration</source>
        <translation>部署配置中没有此项</translation>
    </message>
    <message>
        <source>too long</source>
        <translation>过长</translation>
    </message>
    <message>
        <source>wrong length, expected hex digits for the full value</source>
        <translation>长度不对，整个值应为完整的十六进制数字</translation>
    </message>
    <message>
        <source>not hexadecimal</source>
        <translation>不是十六进制数字</translation>
    </message>
    <message>
        <source>refused: the file must be a regular file of this user that only its owner may read (mode 0600)</source>
        <translation>被拒绝：该文件必须是本用户的普通文件，且只有其所有者可读（权限 0600）</translation>
    </message>
    <message>
        <source>no such file or folder</source>
        <translation>没有该文件或文件夹</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>权限不足</translation>
    </message>
    <message>
        <source>operation not permitted</source>
        <translation>不允许的操作</translation>
    </message>
    <message>
        <source>a part of the path is not a folder</source>
        <translation>路径中有一部分不是文件夹</translation>
    </message>
    <message>
        <source>too many symbolic links</source>
        <translation>符号链接层数过多</translation>
    </message>
    <message>
        <source>file name too long</source>
        <translation>文件名过长</translation>
    </message>
    <message>
        <source>too many open files</source>
        <translation>打开的文件过多</translation>
    </message>
    <message>
        <source>input/output error</source>
        <translation>输入/输出错误</translation>
    </message>
    <message>
        <source>not enough memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>cannot open the login file: %1</source>
        <translation>无法打开登录文件：%1</translation>
    </message>
    <message>
        <source>cannot open the deployment configuration: %1</source>
        <translation>无法打开部署配置：%1</translation>
    </message>
    <message>
        <source>login value [%1] %2: %3 (%4)</source>
        <translation>登录值 [%1] %2：%3（%4）</translation>
    </message>
    <message>
        <source>deployment value &quot;%1&quot;: %2 (%3)</source>
        <translation>部署值“%1”：%2（%3）</translation>
    </message>
    <message>
        <source>login values [%1] %2: %3 (%4)</source>
        <translation>登录值 [%1] %2：%3（%4）</translation>
    </message>
    <message>
        <source>deployment values %1: %2 (%3)</source>
        <translation>部署值 %1：%2（%3）</translation>
    </message>
    <message>
        <source>the whole file is unusable: %1</source>
        <translation>整个文件不可用：%1</translation>
    </message>
</context>
<context>
    <name>FrmAbout</name>
    <message>
        <source>Version:</source>
        <translation>版本：</translation>
    </message>
</context>
<context>
    <name>FrmAboutClass</name>
    <message>
        <source>Check for Updates</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <source>Open Source Software Licenses</source>
        <translation>开源软件许可</translation>
    </message>
</context>
<context>
    <name>FrmAutoTest</name>
    <message>
        <source>LouderSpeakerTest</source>
        <translation>喇叭测试</translation>
    </message>
    <message>
        <source>MicTest</source>
        <translation>麦克风测试</translation>
    </message>
    <message>
        <source>WhiteLightTest</source>
        <translation>白光灯测试</translation>
    </message>
    <message>
        <source>InfraredLightTest</source>
        <translation>红外灯测试</translation>
    </message>
    <message>
        <source>IRCutNightTest</source>
        <translation>IRCut夜晚测试</translation>
    </message>
    <message>
        <source>IRCutDayTest</source>
        <translation>IRCut白天测试</translation>
    </message>
    <message>
        <source>WifiSignalTest</source>
        <translation>WIFI信号测试</translation>
    </message>
    <message>
        <source>4GSignalTest</source>
        <translation>4G信号测试</translation>
    </message>
    <message>
        <source>SwitchSensorTest</source>
        <translation>切换传感器测试</translation>
    </message>
    <message>
        <source>SyncTime</source>
        <translation>同步时间</translation>
    </message>
    <message>
        <source>TFCardFormat</source>
        <translation>TF卡格式化</translation>
    </message>
    <message>
        <source>FactoryReset</source>
        <translation>恢复出厂</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>打印</translation>
    </message>
    <message>
        <source>PtzLeft</source>
        <translation>云台向左</translation>
    </message>
    <message>
        <source>PtzRight</source>
        <translation>云台向右</translation>
    </message>
    <message>
        <source>PtzUP</source>
        <translation>云台向上</translation>
    </message>
    <message>
        <source>PtzDown</source>
        <translation>云台向下</translation>
    </message>
    <message>
        <source>PtzReset</source>
        <translation>云台复位</translation>
    </message>
    <message>
        <source>Alert</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Name is empty!</source>
        <translation>名称为空！</translation>
    </message>
    <message>
        <source>Name already exist!</source>
        <translation>名称已存在！</translation>
    </message>
    <message>
        <source>ConfigurationEmpty!</source>
        <translation>配置为空！</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>SaveSuccess</source>
        <translation>保存成功</translation>
    </message>
    <message>
        <source>The plan is kept for this run but could not be written to disk: %1</source>
        <translation>该方案在本次运行中保留，但未能写入磁盘：%1</translation>
    </message>
    <message>
        <source>DeleteSuccess</source>
        <translation>删除成功</translation>
    </message>
    <message>
        <source>The plan is deleted for this run but could not be deleted on disk: %1</source>
        <translation>方案已在本次运行中删除，但未能从磁盘上删除：%1</translation>
    </message>
</context>
<context>
    <name>FrmAutoTestClass</name>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Delete Current</source>
        <translation>删除当前</translation>
    </message>
    <message>
        <source>Save Current</source>
        <translation>保存当前</translation>
    </message>
</context>
<context>
    <name>FrmDevLogin</name>
    <message>
        <source>PasswordEmpty!</source>
        <translation>密码为空！</translation>
    </message>
</context>
<context>
    <name>FrmDevLoginClass</name>
    <message>
        <source>Username</source>
        <translation>用户名</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>CANCEL</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>FrmMismatchClass</name>
    <message>
        <source>It is detected that your tool has compatibility issues with some devices, please check for updates.</source>
        <translation>检测到本工具与部分设备存在兼容性问题，请检查更新。</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>检查更新</translation>
    </message>
</context>
<context>
    <name>FrmSysSettings</name>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Alert</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The settings are kept for this run but could not be written to disk:</source>
        <translation>设置在本次运行中保留，但未能写入磁盘：</translation>
    </message>
    <message>
        <source>ApplySuccess</source>
        <translation>应用成功</translation>
    </message>
    <message>
        <source>Automated Test Configuration</source>
        <translation>自动测试配置</translation>
    </message>
</context>
<context>
    <name>FrmSysSettingsClass</name>
    <message>
        <source>Test Items</source>
        <translation>测试项</translation>
    </message>
    <message>
        <source>Device Type: </source>
        <translation>设备类型：</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>Louderspeaker Test</source>
        <translation>喇叭测试</translation>
    </message>
    <message>
        <source>Infrared Light Test</source>
        <translation>红外灯测试</translation>
    </message>
    <message>
        <source>WIFI Signal Test</source>
        <translation>WIFI信号测试</translation>
    </message>
    <message>
        <source>MIC Test</source>
        <translation>麦克风测试</translation>
    </message>
    <message>
        <source>IRCut Night Test</source>
        <translation>IRCut夜晚测试</translation>
    </message>
    <message>
        <source>4G Module Signal Test</source>
        <translation>4G信号测试</translation>
    </message>
    <message>
        <source>White Light Test</source>
        <translation>白光灯测试</translation>
    </message>
    <message>
        <source>IRCut Day Test</source>
        <translation>IRCut白天测试</translation>
    </message>
    <message>
        <source>Switch Sensor Test</source>
        <translation>切换传感器测试</translation>
    </message>
    <message>
        <source>Sync Time</source>
        <translation>同步时间</translation>
    </message>
    <message>
        <source>TF Card Format</source>
        <translation>TF卡格式化</translation>
    </message>
    <message>
        <source>Factory Reset</source>
        <translation>恢复出厂</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>打印</translation>
    </message>
    <message>
        <source>PTZ Test</source>
        <translation>云台测试</translation>
    </message>
    <message>
        <source>Enable Automatic Test</source>
        <translation>启用自动测试</translation>
    </message>
    <message>
        <source>Configure</source>
        <translation>配置</translation>
    </message>
    <message>
        <source>Test Settings</source>
        <translation>测试设置</translation>
    </message>
    <message>
        <source>Signal:</source>
        <translation>信号：</translation>
    </message>
    <message>
        <source>Noise:</source>
        <translation>噪声：</translation>
    </message>
    <message>
        <source>WIFI</source>
        <translation>WIFI</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>质量：</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>Enable Check</source>
        <translation>启用检查</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>版本：</translation>
    </message>
    <message>
        <source>System Settings</source>
        <translation>系统设置</translation>
    </message>
    <message>
        <source>Hardware Acceleration</source>
        <translation>硬件加速</translation>
    </message>
    <message>
        <source>( Replay takes effect )</source>
        <translation>（ 重新播放生效 ）</translation>
    </message>
    <message>
        <source>Living Stream</source>
        <translation>实时码流</translation>
    </message>
    <message>
        <source>Main Stream</source>
        <translation>主码流</translation>
    </message>
    <message>
        <source>Extra Stream</source>
        <translation>子码流</translation>
    </message>
    <message>
        <source>( Restart to take effect )</source>
        <translation>（ 重启后生效 ）</translation>
    </message>
    <message>
        <source>Reconnect Interval</source>
        <translation>重连间隔</translation>
    </message>
    <message>
        <source>Second</source>
        <translation>秒</translation>
    </message>
    <message>
        <source>Sync System Time</source>
        <translation>同步系统时间</translation>
    </message>
    <message>
        <source>Enable Broadcast Search</source>
        <translation>启用广播搜索</translation>
    </message>
    <message>
        <source>Automatic Check Upgrade</source>
        <translation>自动检查升级</translation>
    </message>
    <message>
        <source>( Effective immediately )</source>
        <translation>（ 立即生效 ）</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>FrmUpgrade</name>
    <message>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Alert</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Download failed!</source>
        <translation>下载失败！</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Are you sure you want to abort the upgrade ?</source>
        <translation>确定要中止升级吗？</translation>
    </message>
</context>
<context>
    <name>FrmZendrel</name>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>No Device Detected</source>
        <translation>未检测到设备</translation>
    </message>
    <message>
        <source>Open Video Stream</source>
        <translation>打开视频流</translation>
    </message>
    <message>
        <source>ConfigFileEmpty</source>
        <translation>配置文件为空</translation>
    </message>
    <message>
        <source>CustomFileEmpty</source>
        <translation>定制文件为空</translation>
    </message>
    <message>
        <source>VideoLost</source>
        <translation>视频丢失</translation>
    </message>
    <message>
        <source>%1, Ready To Test Next Device</source>
        <translation>%1，准备测试下一台设备</translation>
    </message>
    <message>
        <source>%1, Please Confirm The Device Connection</source>
        <translation>%1，请确认设备连接</translation>
    </message>
    <message>
        <source>Device Lost, Please Confirm The Device Connection</source>
        <translation>设备丢失，请确认设备连接</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Exit this test, Please check the parameter!</source>
        <translation>退出本次测试，请检查参数！</translation>
    </message>
    <message>
        <source>Execute</source>
        <translation>执行</translation>
    </message>
    <message>
        <source>NO</source>
        <translation>序号</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP地址</translation>
    </message>
    <message>
        <source>SN</source>
        <translation>序列号</translation>
    </message>
    <message>
        <source>Cloud ID</source>
        <translation>云ID</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Search service exception. Whether to enable broadcast search?</source>
        <translation>搜索服务异常，是否启用广播搜索？</translation>
    </message>
    <message>
        <source>The number of viewers exceeds the maximum limit</source>
        <translation>观看人数超过最大限制</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Alert</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>连接中</translation>
    </message>
    <message>
        <source>ConnectSucceed</source>
        <translation>连接成功</translation>
    </message>
    <message>
        <source>NoChannelService</source>
        <translation>无通道服务</translation>
    </message>
    <message>
        <source>ExceedConnLimit</source>
        <translation>超过连接上限</translation>
    </message>
    <message>
        <source>AuthFail</source>
        <translation>认证失败</translation>
    </message>
    <message>
        <source>ConnectTimeout</source>
        <translation>连接超时</translation>
    </message>
    <message>
        <source>DisconnectSucceed</source>
        <translation>已断开连接</translation>
    </message>
    <message>
        <source>MasterDisconnect</source>
        <translation>设备主动断开</translation>
    </message>
    <message>
        <source>AbnormalDisconnect</source>
        <translation>异常断开</translation>
    </message>
    <message>
        <source>NoMemory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>DeviceUpgrading</source>
        <translation>设备升级中</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>Loudspeaker Test(Q)</source>
        <translation>喇叭测试(Q)</translation>
    </message>
    <message>
        <source>MIC Test(A)</source>
        <translation>麦克风测试(A)</translation>
    </message>
    <message>
        <source>White Light Test(Z)</source>
        <translation>白光灯测试(Z)</translation>
    </message>
    <message>
        <source>Infrared Light Test(W)</source>
        <translation>红外灯测试(W)</translation>
    </message>
    <message>
        <source>IRCut Night Test(S)</source>
        <translation>IRCut夜晚测试(S)</translation>
    </message>
    <message>
        <source>IRCut Day Test(X)</source>
        <translation>IRCut白天测试(X)</translation>
    </message>
    <message>
        <source>WIFI Signal Test(E)</source>
        <translation>WIFI信号测试(E)</translation>
    </message>
    <message>
        <source>4G Signal Test(D)</source>
        <translation>4G信号测试(D)</translation>
    </message>
    <message>
        <source>Switch Sensor Test(C)</source>
        <translation>切换传感器测试(C)</translation>
    </message>
    <message>
        <source>The Wifi Signal Is Being Tested, Please Wait A Minute</source>
        <translation>WIFI信号正在测试中，请稍候</translation>
    </message>
    <message>
        <source>Automated testing begins!</source>
        <translation>自动化测试开始！</translation>
    </message>
    <message>
        <source>Automated testing ends!</source>
        <translation>自动化测试结束！</translation>
    </message>
    <message>
        <source>TF Card Is Formatting, Please Wait A Minute</source>
        <translation>TF卡正在格式化，请稍候</translation>
    </message>
    <message>
        <source>TF Card Format Finished</source>
        <translation>TF卡格式化完成</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Print Label...</source>
        <translation>打印标签...</translation>
    </message>
    <message>
        <source>Device Login</source>
        <translation>设备登录</translation>
    </message>
    <message>
        <source>open file</source>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>FileInvalid</source>
        <translation>文件无效</translation>
    </message>
    <message>
        <source>ConfigAndCustomNotMatch</source>
        <translation>配置文件与定制文件不匹配</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Modifying language requires restarting the application. Do you want to continue?</source>
        <translation>修改语言需要重启应用程序，是否继续？</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <source>Check for updates fail!</source>
        <translation>检查更新失败！</translation>
    </message>
    <message>
        <source>This is the lastest version.</source>
        <translation>当前已是最新版本。</translation>
    </message>
    <message>
        <source>A new version has been detected. Do you want to upgrade ?</source>
        <translation>检测到新版本，是否升级？</translation>
    </message>
</context>
<context>
    <name>FrmZendrelClass</name>
    <message>
        <source>Printer Settings</source>
        <translation>打印设置</translation>
    </message>
    <message>
        <source>System Settings</source>
        <translation>系统设置</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Primary Test Items（Tips: Up|Down|Space Key To Switch）</source>
        <translation>主要测试项（提示：上|下|空格键切换）</translation>
    </message>
    <message>
        <source>Manual Setting Items</source>
        <translation>手动设置项</translation>
    </message>
    <message>
        <source>Sync Time(U)</source>
        <translation>同步时间(U)</translation>
    </message>
    <message>
        <source>TF Card Format(I)</source>
        <translation>TF卡格式化(I)</translation>
    </message>
    <message>
        <source>Factory Reset(O)</source>
        <translation>恢复出厂(O)</translation>
    </message>
    <message>
        <source>Print(P)</source>
        <translation>打印(P)</translation>
    </message>
    <message>
        <source>Camera Pan Test</source>
        <translation>云台测试</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>上</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>左</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>复位</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>右</translation>
    </message>
    <message>
        <source>Down</source>
        <translation>下</translation>
    </message>
    <message>
        <source>Preset Position</source>
        <translation>预置位</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Call</source>
        <translation>调用</translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation>放大</translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation>缩小</translation>
    </message>
    <message>
        <source>Focus Forward</source>
        <translation>聚焦+</translation>
    </message>
    <message>
        <source>Focus Backward</source>
        <translation>聚焦-</translation>
    </message>
    <message>
        <source>Focus Lock</source>
        <translation>聚焦锁定</translation>
    </message>
    <message>
        <source>Network Card Selection：</source>
        <translation>网卡选择：</translation>
    </message>
    <message>
        <source>Device Login</source>
        <translation>设备登录</translation>
    </message>
    <message>
        <source>Primary Configure Items</source>
        <translation>主要配置项</translation>
    </message>
    <message>
        <source>Auto Preview</source>
        <translation>自动预览</translation>
    </message>
    <message>
        <source>Device Type：</source>
        <translation>设备类型：</translation>
    </message>
    <message>
        <source>LAN</source>
        <translation>LAN</translation>
    </message>
    <message>
        <source>WLAN</source>
        <translation>WLAN</translation>
    </message>
    <message>
        <source>LAN+WLAN</source>
        <translation>LAN+WLAN</translation>
    </message>
    <message>
        <source>LAN+4G</source>
        <translation>LAN+4G</translation>
    </message>
    <message>
        <source>Auto Import Config File</source>
        <translation>自动导入配置文件</translation>
    </message>
    <message>
        <source>Config File：</source>
        <translation>配置文件：</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>Auto Import Custom File</source>
        <translation>自动导入定制文件</translation>
    </message>
    <message>
        <source>Custom File：</source>
        <translation>定制文件：</translation>
    </message>
    <message>
        <source>Software Version：</source>
        <translation>软件版本：</translation>
    </message>
    <message>
        <source>SD Card Capacity：</source>
        <translation>SD卡容量：</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>搜索</translation>
    </message>
</context>
<context>
    <name>FrmPreview</name>
    <message>
        <source>Video Preview</source>
        <translation>视频预览</translation>
    </message>
    <message>
        <source>VIDEO</source>
        <translation>视频</translation>
    </message>
</context>
<context>
    <name>IPCUpgradeWorker</name>
    <message>
        <source>RequestUploadData</source>
        <translation>请求上传数据</translation>
    </message>
    <message>
        <source>StartUploadDataFail</source>
        <translation>开始上传数据失败</translation>
    </message>
    <message>
        <source>StartUploadData</source>
        <translation>开始上传数据</translation>
    </message>
    <message>
        <source>Uploading %1%</source>
        <translation>正在上传 %1%</translation>
    </message>
    <message>
        <source>UploadSuccess</source>
        <translation>上传成功</translation>
    </message>
    <message>
        <source>UploadFail</source>
        <translation>上传失败</translation>
    </message>
    <message>
        <source>VerifyDataFail</source>
        <translation>数据校验失败</translation>
    </message>
    <message>
        <source>FirmUpRequest</source>
        <translation>请求固件升级</translation>
    </message>
    <message>
        <source>FirmUpRequestFail</source>
        <translation>请求固件升级失败</translation>
    </message>
    <message>
        <source>RequestBurnData</source>
        <translation>请求烧录数据</translation>
    </message>
    <message>
        <source>BurnRequestFail</source>
        <translation>请求烧录失败</translation>
    </message>
    <message>
        <source>StartBurnData</source>
        <translation>开始烧录数据</translation>
    </message>
    <message>
        <source>BurnStep %1%</source>
        <translation>正在烧录 %1%</translation>
    </message>
    <message>
        <source>BurnFinish</source>
        <translation>烧录完成</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>自定义</translation>
    </message>
    <message>
        <source>Config</source>
        <translation>配置</translation>
    </message>
    <message>
        <source>Import%1Request</source>
        <translation>请求导入%1</translation>
    </message>
    <message>
        <source>Import%1RequestFail</source>
        <translation>请求导入%1失败</translation>
    </message>
</context>
<context>
    <name>LabelEditDialogClass</name>
    <message>
        <source>Text:</source>
        <translation>文本：</translation>
    </message>
    <message>
        <source>Pos X:</source>
        <translation>X 坐标：</translation>
    </message>
    <message>
        <source>Pos Y:</source>
        <translation>Y 坐标：</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>CANCEL</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>PrinterDialog</name>
    <message>
        <source>Alert</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Not a label layout file: %1</source>
        <translation>不是标签布局文件：%1</translation>
    </message>
    <message>
        <source>The label layout could not be saved: %1</source>
        <translation>标签布局无法保存：%1</translation>
    </message>
    <message>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>Label Position Edit</source>
        <translation>标签位置编辑</translation>
    </message>
    <message>
        <source>No Printer Detected</source>
        <translation>未检测到打印机</translation>
    </message>
    <message>
        <source>ID QR code</source>
        <translation>ID二维码</translation>
    </message>
    <message>
        <source>customise QR code</source>
        <translation>自定义二维码</translation>
    </message>
    <message>
        <source>barcode</source>
        <translation>条形码</translation>
    </message>
    <message>
        <source>The %1 was left off the label: it is too small for the printer, its %2 modules need %3 mm</source>
        <translation>%1未打印在标签上：对该打印机太小，其%2个模块需要%3 mm</translation>
    </message>
    <message>
        <source>The %1 was left off the label: it does not fit there, its %2 modules need %3 x %4 mm from (%5, %6) mm on a label of %7 x %8 mm</source>
        <translation>%1未打印在标签上：该处放不下，其%2个模块自(%5, %6) mm起需要%3 x %4 mm，标签为%7 x %8 mm</translation>
    </message>
    <message>
        <source>The %1 was left off the label: it would lie on the %2</source>
        <translation>%1未打印在标签上：它会压住%2</translation>
    </message>
    <message>
        <source>The %1 is framed red: the text &quot;%2&quot; lies in its quiet zone, the blank margin a scanner needs around the code; the print cuts the text there</source>
        <translation>%1标有红框：文字“%2”位于其静区内（扫码所需的码周空白），打印时该处文字被裁去</translation>
    </message>
</context>
<context>
    <name>PrinterDialogClass</name>
    <message>
        <source>PrinterSettings</source>
        <translation>打印机设置</translation>
    </message>
    <message>
        <source>Font</source>
        <translation>字体</translation>
    </message>
    <message>
        <source>Font Size:</source>
        <translation>字体大小：</translation>
    </message>
    <message>
        <source>1.0-5.0</source>
        <translation>1.0-5.0</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>加载</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Refresh Preview</source>
        <translation>刷新预览</translation>
    </message>
    <message>
        <source>Set The Label Size</source>
        <translation>设置标签尺寸</translation>
    </message>
    <message>
        <source>Width:</source>
        <translation>宽：</translation>
    </message>
    <message>
        <source>1.0-70.0</source>
        <translation>1.0-70.0</translation>
    </message>
    <message>
        <source>Height:</source>
        <translation>高：</translation>
    </message>
    <message>
        <source>1.0-55.0</source>
        <translation>1.0-55.0</translation>
    </message>
    <message>
        <source>Print Rules</source>
        <translation>打印规则</translation>
    </message>
    <message>
        <source>Copies:</source>
        <translation>份数：</translation>
    </message>
    <message>
        <source>Mode:</source>
        <translation>模式：</translation>
    </message>
    <message>
        <source>Single Column</source>
        <translation>单列</translation>
    </message>
    <message>
        <source>Double Column</source>
        <translation>双列</translation>
    </message>
    <message>
        <source>Save As ...</source>
        <translation>另存为 ...</translation>
    </message>
    <message>
        <source>Set The QR Code Size</source>
        <translation>设置二维码尺寸</translation>
    </message>
    <message>
        <source>Width|Height:</source>
        <translation>宽|高：</translation>
    </message>
    <message>
        <source>1.0-30.0</source>
        <translation>1.0-30.0</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>打印</translation>
    </message>
    <message>
        <source>Set The Bar Code Size</source>
        <translation>设置条形码尺寸</translation>
    </message>
    <message>
        <source>Keep The Aspect Ratio</source>
        <translation>保持宽高比</translation>
    </message>
    <message>
        <source>Tips: Click &quot;Refresh Preview&quot; button for parameters to take effect!</source>
        <translation>提示：点击“刷新预览”按钮使参数生效！</translation>
    </message>
    <message>
        <source>Set Label Context</source>
        <translation>设置标签内容</translation>
    </message>
    <message>
        <source>Show In English</source>
        <translation>英文显示</translation>
    </message>
    <message>
        <source>ID QR Code</source>
        <translation>ID 二维码</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>Product Model:</source>
        <translation>产品型号：</translation>
    </message>
    <message>
        <source>Customize Context 1：</source>
        <translation>自定义内容 1：</translation>
    </message>
    <message>
        <source>Customize Context 2：</source>
        <translation>自定义内容 2：</translation>
    </message>
    <message>
        <source>Customize QR Code：</source>
        <translation>自定义二维码：</translation>
    </message>
    <message>
        <source>Customize Barcode:</source>
        <translation>自定义条形码：</translation>
    </message>
    <message>
        <source>Show Text</source>
        <translation>显示文本</translation>
    </message>
</context>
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
        <source>Zendrel does not start: it cannot take its instance lock (%1).</source>
        <translation>Zendrel 未启动：无法获取单实例锁（%1）。</translation>
    </message>
    <message>
        <source>%1; see the README, &quot;%2&quot;</source>
        <translation>%1；参见 README 的“%2”一节</translation>
    </message>
    <message>
        <source>Cameras cannot be logged in to or fully set up until these installation values are mended:</source>
        <translation>在补齐以下安装值之前，无法登录或完整设置相机：</translation>
    </message>
    <message>
        <source>Please Confirm The Loudspeaker Test</source>
        <translation>请确认喇叭测试</translation>
    </message>
    <message>
        <source>Loudspeaker Test Abnormal</source>
        <translation>喇叭测试异常</translation>
    </message>
    <message>
        <source>Please Confirm The White Light Test</source>
        <translation>请确认白光灯测试</translation>
    </message>
    <message>
        <source>White Light Test Abnormal</source>
        <translation>白光灯测试异常</translation>
    </message>
    <message>
        <source>Please Confirm The Infrared Light Test</source>
        <translation>请确认红外灯测试</translation>
    </message>
    <message>
        <source>Infrared Light Test Abnormal</source>
        <translation>红外灯测试异常</translation>
    </message>
    <message>
        <source>Please Confirm The MIC Test</source>
        <translation>请确认麦克风测试</translation>
    </message>
    <message>
        <source>MIC Test Abnormal</source>
        <translation>麦克风测试异常</translation>
    </message>
    <message>
        <source>Please Confirm The IRCut Night Test</source>
        <translation>请确认IRCut夜晚测试</translation>
    </message>
    <message>
        <source>IRCut Night Test Abnormal</source>
        <translation>IRCut夜晚测试异常</translation>
    </message>
    <message>
        <source>Please Confirm The IRCut Day Test</source>
        <translation>请确认IRCut白天测试</translation>
    </message>
    <message>
        <source>IRCut Day Test Abnormal</source>
        <translation>IRCut白天测试异常</translation>
    </message>
    <message>
        <source>Please Confirm The Switch Sensor Test</source>
        <translation>请确认切换传感器测试</translation>
    </message>
    <message>
        <source>Switch Sensor Test Abnormal</source>
        <translation>切换传感器测试异常</translation>
    </message>
    <message>
        <source>WIFI Signal Testing...</source>
        <translation>WIFI信号测试中...</translation>
    </message>
    <message>
        <source>WIFI Signal Query Fail</source>
        <translation>WIFI信号查询失败</translation>
    </message>
    <message>
        <source>WIFI Signal Test Abnormal [%1dBm]</source>
        <translation>WIFI信号测试异常 [%1dBm]</translation>
    </message>
    <message>
        <source>WIFI Signal Test OK [%1dBm]</source>
        <translation>WIFI信号测试正常 [%1dBm]</translation>
    </message>
    <message>
        <source>4G Signal Query Fail</source>
        <translation>4G信号查询失败</translation>
    </message>
    <message>
        <source>4G Signal Test Abnormal [%1dBm]</source>
        <translation>4G信号测试异常 [%1dBm]</translation>
    </message>
    <message>
        <source>4G Signal Test OK [%1dBm]</source>
        <translation>4G信号测试正常 [%1dBm]</translation>
    </message>
    <message>
        <source>ConfigFileInvalid</source>
        <translation>配置文件无效</translation>
    </message>
    <message>
        <source>CustomFileInvalid</source>
        <translation>自定义文件无效</translation>
    </message>
    <message>
        <source>TF Card Query Fail</source>
        <translation>TF卡查询失败</translation>
    </message>
    <message>
        <source>No TF Card Detected</source>
        <translation>未检测到TF卡</translation>
    </message>
    <message>
        <source>TF Card Is Abnormal</source>
        <translation>TF卡异常</translation>
    </message>
    <message>
        <source>TF Card Formatting...</source>
        <translation>TF卡格式化中...</translation>
    </message>
    <message>
        <source>TF Card Format Failed</source>
        <translation>TF卡格式化失败</translation>
    </message>
    <message>
        <source>Version Abnormal</source>
        <translation>版本异常</translation>
    </message>
    <message>
        <source>Version OK</source>
        <translation>版本正常</translation>
    </message>
    <message>
        <source>Device Type Abnormal</source>
        <translation>设备类型异常</translation>
    </message>
    <message>
        <source>Device Type OK</source>
        <translation>设备类型正常</translation>
    </message>
    <message>
        <source>PTZ Up</source>
        <translation>云台向上</translation>
    </message>
    <message>
        <source>PTZ Up Failed</source>
        <translation>云台向上失败</translation>
    </message>
    <message>
        <source>PTZ Down</source>
        <translation>云台向下</translation>
    </message>
    <message>
        <source>PTZ Down Failed</source>
        <translation>云台向下失败</translation>
    </message>
    <message>
        <source>PTZ Left</source>
        <translation>云台向左</translation>
    </message>
    <message>
        <source>PTZ Left Failed</source>
        <translation>云台向左失败</translation>
    </message>
    <message>
        <source>PTZ Right</source>
        <translation>云台向右</translation>
    </message>
    <message>
        <source>PTZ Right Failed</source>
        <translation>云台向右失败</translation>
    </message>
    <message>
        <source>PTZ Focus-</source>
        <translation>云台聚焦-</translation>
    </message>
    <message>
        <source>PTZ Focus- Failed</source>
        <translation>云台聚焦-失败</translation>
    </message>
    <message>
        <source>PTZ Focus+</source>
        <translation>云台聚焦+</translation>
    </message>
    <message>
        <source>PTZ Focus+ Failed</source>
        <translation>云台聚焦+失败</translation>
    </message>
    <message>
        <source>PTZ Zoom+</source>
        <translation>云台变倍+</translation>
    </message>
    <message>
        <source>PTZ Zoom+ Failed</source>
        <translation>云台变倍+失败</translation>
    </message>
    <message>
        <source>PTZ Zoom-</source>
        <translation>云台变倍-</translation>
    </message>
    <message>
        <source>PTZ Zoom- Failed</source>
        <translation>云台变倍-失败</translation>
    </message>
    <message>
        <source>Focus Lock</source>
        <translation>聚焦锁定</translation>
    </message>
    <message>
        <source>Focus Lock Failed</source>
        <translation>聚焦锁定失败</translation>
    </message>
    <message>
        <source>PTZ Reset</source>
        <translation>云台复位</translation>
    </message>
    <message>
        <source>PTZ Reset Failed</source>
        <translation>云台复位失败</translation>
    </message>
    <message>
        <source>PTZ Add Preset Position %1</source>
        <translation>云台添加预置位 %1</translation>
    </message>
    <message>
        <source>PTZ Add Preset Position %1 Failed</source>
        <translation>云台添加预置位 %1 失败</translation>
    </message>
    <message>
        <source>PTZ Delete Preset Position %1</source>
        <translation>云台删除预置位 %1</translation>
    </message>
    <message>
        <source>PTZ Delete Preset Position %1 Failed</source>
        <translation>云台删除预置位 %1 失败</translation>
    </message>
    <message>
        <source>PTZ Call Preset Position %1</source>
        <translation>云台调用预置位 %1</translation>
    </message>
    <message>
        <source>PTZ Call Preset Position %1 Failed</source>
        <translation>云台调用预置位 %1 失败</translation>
    </message>
    <message>
        <source>Sync Time Success</source>
        <translation>同步时间成功</translation>
    </message>
    <message>
        <source>Sync Time Failed</source>
        <translation>同步时间失败</translation>
    </message>
    <message>
        <source>Factory Reset Success, Please Confirm Later.</source>
        <translation>恢复出厂成功，请稍后确认。</translation>
    </message>
    <message>
        <source>Factory Reset Failed</source>
        <translation>恢复出厂失败</translation>
    </message>
</context>
</TS>

// The names and order by which the program reaches the service.
#include "ToolFixture.h"

#include <QMetaMethod>

#include <gtest/gtest.h>

using namespace sulmotest;

namespace {

// One expected row of the meta-object. The signature holds just the types, so the parameter names
// are compared on their own.
struct Method
{
    QMetaMethod::MethodType type;
    QMetaMethod::Access access;
    const char *signature;
    const char *returnType;
    QList<QByteArray> parameterNames;
};

TEST(ToolOTAMetaObject, MethodsInOrderWithTheirNames)
{
    // moc lists signals first, then slots, then invokable methods, each group in declaration
    // order. A default argument adds a second entry right after the full one, hence
    // queryLastestVersion(bool) followed by queryLastestVersion(). Rows are matched by index, so
    // moving a declaration within its group fails here.
    const QList<Method> expected = {
        {QMetaMethod::Signal, QMetaMethod::Public, "sig_lastestVersionNotify(QString,bool)", "void", {"version", "active"}},
        {QMetaMethod::Signal, QMetaMethod::Public, "sig_downloadProgress(double,double)", "void", {"dltotal", "dlnow"}},
        {QMetaMethod::Signal, QMetaMethod::Public, "sig_abortUpgrade()", "void", {}},
        {QMetaMethod::Slot, QMetaMethod::Private, "started()", "void", {}},
        {QMetaMethod::Slot, QMetaMethod::Private, "finished()", "void", {}},
        {QMetaMethod::Method, QMetaMethod::Public, "startAutoCheck()", "void", {}},
        {QMetaMethod::Method, QMetaMethod::Public, "stopAutoCheck()", "void", {}},
        {QMetaMethod::Method, QMetaMethod::Public, "queryLastestVersion(bool)", "void", {"active"}},
        {QMetaMethod::Method, QMetaMethod::Public, "queryLastestVersion()", "void", {}},
        {QMetaMethod::Method, QMetaMethod::Public, "startUpgrade()", "void", {}},
        {QMetaMethod::Method, QMetaMethod::Public, "stopUpgrade()", "void", {}},
        {QMetaMethod::Method, QMetaMethod::Public, "install()", "bool", {}},
    };
    const QMetaObject &mo = ToolOTA::staticMetaObject;
    // methodOffset() skips what QObject itself brings, leaving the 12 rows above. A differing
    // count has to stop the test, since the loop takes its indexes from the table.
    ASSERT_EQ(mo.methodCount() - mo.methodOffset(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QMetaMethod m = mo.method(mo.methodOffset() + i);
        EXPECT_EQ(m.methodSignature(), QByteArray(expected[i].signature)) << i;
        EXPECT_EQ(m.methodType(), expected[i].type) << expected[i].signature;
        EXPECT_EQ(m.access(), expected[i].access) << expected[i].signature;
        // Wrapped in QByteArray to compare the text; two const char pointers would be compared by
        // address.
        EXPECT_EQ(QByteArray(m.typeName()), QByteArray(expected[i].returnType)) << expected[i].signature;
        EXPECT_EQ(m.parameterNames(), expected[i].parameterNames) << expected[i].signature;
    }
}

class ToolInterface : public ToolFixture
{
};

TEST_F(ToolInterface, EveryNameInvokedByNameOnTheServiceThread)
{
    ASSERT_NO_FATAL_FAILURE(startUpdateServer());
    // With automatic checks off and 60 s delays, the startAutoCheck below cannot add a notice of
    // its own before the test ends.
    ASSERT_TRUE(m_tool->open(kApp, kArch, false, 60000, 60000));
    EXPECT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "startAutoCheck", Qt::QueuedConnection));
    EXPECT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "stopAutoCheck", Qt::QueuedConnection));
    // Without an argument this finds the entry made by the default, and the first notice below
    // shows that default to be true.
    EXPECT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "queryLastestVersion", Qt::QueuedConnection));
    EXPECT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "queryLastestVersion", Qt::QueuedConnection,
                                          Q_ARG(bool, false)));
    EXPECT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "startUpgrade", Qt::QueuedConnection));
    // Runs at once on the test's thread, without waiting for the queued startUpgrade, which may or
    // may not have begun.
    EXPECT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "stopUpgrade", Qt::DirectConnection));
    bool installed = true;
    // The return value can be had because the caller waits. This connection deadlocks if the
    // object lives in the calling thread, so it needs the thread that open() started.
    EXPECT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "install", Qt::BlockingQueuedConnection,
                                          Q_RETURN_ARG(bool, installed)));
    EXPECT_FALSE(installed);
    ASSERT_NO_FATAL_FAILURE(settle());

    // No version.ini on the server: both queries announce nothing, the upgrade gives up.
    ASSERT_EQ(m_record->notices.size(), 2);
    EXPECT_TRUE(m_record->notices[0].version.isEmpty());
    EXPECT_TRUE(m_record->notices[0].active);
    EXPECT_FALSE(m_record->notices[1].active);
    EXPECT_EQ(m_record->aborts, 1);
    EXPECT_EQ(m_tool->thread()->objectName(), QStringLiteral("ToolOTA"));
}

TEST_F(ToolInterface, OpenWithoutApplicationOrArchitectureStartsNoThread)
{
    EXPECT_FALSE(m_tool->open("", kArch, true, 10, 10));
    EXPECT_TRUE(logged("(tolota) open param (:x64) err"));
    EXPECT_FALSE(m_tool->open(kApp, "", true, 10, 10));
    EXPECT_TRUE(logged("(tolota) open param (Zendrel:) err"));
    // A refused open leaves the object in the thread that made it.
    EXPECT_EQ(m_tool->thread(), QThread::currentThread());
}

TEST_F(ToolInterface, InstanceIsOneObject)
{
    EXPECT_EQ(ToolOTA::Instance(), ToolOTA::Instance());
    EXPECT_EQ(ToolOTA::Instance(), ToolOTA::self.data());
}

} // namespace

#include "core/diagnostics.h"

#include <QUrl>
#include <QtTest>

using namespace rtu;

class TestDiagnostics : public QObject
{
    Q_OBJECT

private slots:
    // What a request line may show of its URL: path and query, never the
    // user information, and no value of an item that names a password,
    // however it is written.
    void redactsTargets_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::newRow("user information") << "http://admin:s3cret@127.0.0.2:7001/api/iflist" << "/api/iflist";
        QTest::newRow("bare key") << "http://admin:738@h/api/gettime?local" << "/api/gettime?local";
        QTest::newRow("new and old password")
            << "http://h/api/configure?password=n%40w%26x&oldPassword=738"
            << "/api/configure?password=(redacted)&oldPassword=(redacted)";
        QTest::newRow("other items kept") << "http://h/api/configure?systemName=Lab%201&oldPassword=pw"
                                          << "/api/configure?systemName=Lab%201&oldPassword=(redacted)";
        QTest::newRow("key encoded, any case") << "http://h/api/x?NEW%50assword=pw&a" << "/api/x?NEWPassword=(redacted)&a";
        QTest::newRow("no path") << "http://h" << "/";
    }

    void redactsTargets()
    {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QCOMPARE(redactedTarget(QUrl(url, QUrl::StrictMode)), shown);
    }

    // Off unless a rule turns them on: the tool is silent by default.
    void categoriesOffByDefault()
    {
        for (const QLoggingCategory *category : {&logDiscovery(), &logHttp(), &logLogin(), &logChanges()}) {
            QVERIFY2(QByteArray(category->categoryName()).startsWith("rtu."), category->categoryName());
            QVERIFY(!category->isDebugEnabled());
            QVERIFY(!category->isInfoEnabled());
        }
    }
};

QTEST_GUILESS_MAIN(TestDiagnostics)
#include "tst_diagnostics.moc"

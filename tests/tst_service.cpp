#include "fwserviceprocess.h"
#include "replybody.h"
#include "serviceaddress.h"
#include "serviceproxy.h"
#include "servicerecords.h"
#include "servicetrust.h"
#include "testcertificates.h"
#include "tkdownloadfiles.h"
#include "tkfileinfo.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <memory>
#include <zlib.h>

Q_DECLARE_METATYPE(ReplyBody::Fault)

namespace {

// The body of the last logged request to `path`, once the service has logged one.
QString lastRequest(FwServiceProcess& service, const QString& path)
{
    QElapsedTimer waited;
    waited.start();
    while (service.requests().filter(path).isEmpty() && waited.elapsed() < 5000)
        QTest::qWait(10);
    const QStringList lines = service.requests().filter(path);
    return lines.isEmpty() ? QString() : lines.last().section(' ', 2);
}

// Fetches firmware 6 (the list, then the file): true when it arrived, false when it failed.
bool fetch(TKDownloadFiles& client)
{
    QSignalSpy done(&client, &TKDownloadFiles::sigFilesDownloaded);
    QSignalSpy listFailed(&client, &TKDownloadFiles::sigFailDownloadList);
    QSignalSpy fileFailed(&client, &TKDownloadFiles::sigFailDownloadFile);
    QSignalSpy timedOut(&client, &TKDownloadFiles::sigDownloadFail);
    client.requestFirmware(6, 1);
    QElapsedTimer waited;
    waited.start();
    while (done.count() + listFailed.count() + fileFailed.count() + timedOut.count() == 0 &&
           waited.elapsed() < 10000)
        QTest::qWait(10);
    return !done.isEmpty();
}

// The program's texts in one language while it lives, as the window and the CLI load them.
class Language
{
public:
    explicit Language(const QString& name)
    {
        loaded = translator.load(UPGRADER_RUN_DIR "/dict/ZodoDeReve_" + name + ".qm") &&
                 QCoreApplication::installTranslator(&translator);
    }
    ~Language() { QCoreApplication::removeTranslator(&translator); }
    bool loaded = false;

private:
    QTranslator translator;
};

// Messages of the logging category "upgrader.service" while one is installed.
QStringList serviceMessages;
QtMessageHandler previousHandler = nullptr;

void keepServiceMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (qstrcmp(context.category, "upgrader.service") == 0)
        serviceMessages << text;
    else
        previousHandler(type, context, text);
}

// `data` compressed as gzip (windowBits 31), zlib-wrapped deflate (15) or raw deflate (-15).
QByteArray compressed(const QByteArray& data, int windowBits)
{
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace

// The service client against fw-service on loopback. Runs in UTC+8.
class TestService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(catalogDir.isValid());
        FirmwareCatalog catalog(catalogDir.path());
        catalog.addFirmware(6, 1, "zq1.bin", QByteArray(1000, 'z'), "x", "y");
        catalog.addFirmware(7, 1, "big.bin", QByteArray(TKDownloadFiles::kMaxFileSize + 1, 'b'), "",
                            "");
        catalog.setHistory("000102030405060708090a0b0c0d0e0f", QJsonArray(), QJsonArray());
        catalog.write();
        QVERIFY(certificateDir.isValid());
        served = std::make_unique<ServiceCertificates>(certificateDir.path());
        // The window's way to trust a private authority; every client of this process reads it.
        qputenv(ServiceTrust::kAuthorityVariable, served->trusted.certificatePath().toLocal8Bit());
    }

    // A reply's body is limited by what it unpacks to, counted while it is read: a small
    // compressed reply that unpacks to far more than the limit ends at the limit.
    void replyBodies_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<int>("piece"); // bytes handed over at a time
        QTest::addColumn<ReplyBody::Fault>("fault");
        QTest::addColumn<QByteArray>("body");
        const QByteArray json = R"({"status":200,"data":{}})";
        const QByteArray bomb(8 * 1024 * 1024, '\0'); // 8 MiB of zeros: 8 KiB compressed
        using F = ReplyBody::Fault;
        QTest::addRow("plain") << QByteArray() << json << 5 << F::None << json;
        QTest::addRow("identity") << QByteArray("identity") << json << 100 << F::None << json;
        QTest::addRow("plain-over-the-limit") << QByteArray() << QByteArray(4097, 'x') << 1000
                                              << F::TooLarge << QByteArray();
        QTest::addRow("gzip") << QByteArray("gzip") << compressed(json, 31) << 3 << F::None
                              << json;
        QTest::addRow("gzip-byte-by-byte") << QByteArray("GZIP") << compressed(json, 31) << 1
                                           << F::None << json;
        QTest::addRow("gzip-two-members")
            << QByteArray("gzip") << compressed("{\"status\":", 31) + compressed("200}", 31) << 7
            << F::None << QByteArray("{\"status\":200}");
        QTest::addRow("deflate-zlib") << QByteArray("deflate") << compressed(json, 15) << 1
                                      << F::None << json;
        QTest::addRow("deflate-raw") << QByteArray("deflate") << compressed(json, -15) << 64
                                     << F::None << json;
        QTest::addRow("gzip-bomb") << QByteArray("gzip") << compressed(bomb, 31) << 65536
                                   << F::TooLarge << QByteArray();
        QTest::addRow("gzip-cut-short") << QByteArray("gzip") << compressed(json, 31).left(12)
                                        << 4 << F::CutShort << QByteArray();
        QTest::addRow("gzip-damaged") << QByteArray("gzip") << QByteArray("\x1f\x8b not gzip")
                                      << 64 << F::Damaged << QByteArray();
        QTest::addRow("gzip-answered-plain") << QByteArray("gzip") << json << 64 << F::Damaged
                                             << QByteArray();
        QTest::addRow("unknown-encoding") << QByteArray("br") << json << 64
                                          << F::UnknownEncoding << QByteArray();
    }

    void replyBodies()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, wire);
        QFETCH(int, piece);
        QFETCH(ReplyBody::Fault, fault);
        QFETCH(QByteArray, body);
        QVERIFY(!wire.isEmpty());
        ReplyBody reply(4096);
        bool ok = reply.setEncoding(encoding);
        for (int at = 0; ok && at < wire.size(); at += piece) {
            ok = reply.append(wire.mid(at, piece));
            // Never more than the limit is held, whatever the input unpacks to.
            QVERIFY(reply.bytes().size() <= 4096);
        }
        ok = ok && reply.finish();
        QCOMPARE(reply.fault(), fault);
        QCOMPARE(ok, fault == ReplyBody::Fault::None);
        QCOMPARE(reply.take(), body);
    }

    // Credentials never show; long addresses are cut in the middle.
    void shownAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        QTest::addRow("plain") << "https://fw.example/api" << "https://fw.example/api";
        QTest::addRow("user-and-password")
            << "http://user:secret@fw.example:8080/api" << "http://***@fw.example:8080/api";
        QTest::addRow("user-only") << "http://user@fw.example/" << "http://***@fw.example/";
        const QString longPath = "https://fw.example/" + QString(1000, 'a') + "/fw.bin";
        QTest::addRow("long") << longPath
                              << "https://fw.example/" + QString(100, 'a') + QChar(0x2026) +
                                     QString(33, 'a') + "/fw.bin";
        QTest::addRow("not-an-address-with-credentials")
            << "ftp ://user:pw@host" << "ftp ://***@host";
        QTest::addRow("text-with-credentials") << "http://user:pw@" << "http://***@";
    }

    void shownAddresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        QCOMPARE(shownAddress(address), shown);
        QVERIFY(shownAddress(address).size() <= 160);
    }

    // The proxy a request goes through, from the environment as curl reads it.
    void proxiesFromTheEnvironment_data()
    {
        QTest::addColumn<QStringList>("environment"); // NAME=value
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("proxy"); // empty: none
        const QString https = "https://fw.example/api";
        const QString http = "http://fw.example/api";
        QTest::addRow("none") << QStringList() << https << "";
        QTest::addRow("https-proxy") << QStringList{"https_proxy=http://proxy:3128"} << https
                                     << "http://proxy:3128";
        QTest::addRow("upper-case") << QStringList{"HTTPS_PROXY=http://proxy:3128"} << https
                                    << "http://proxy:3128";
        QTest::addRow("without-scheme") << QStringList{"https_proxy=proxy.corp:8080"} << https
                                        << "http://proxy.corp:8080";
        QTest::addRow("address-without-scheme") << QStringList{"https_proxy=10.0.0.5:8080"}
                                                << https << "http://10.0.0.5:8080";
        QTest::addRow("http-proxy-is-for-http") << QStringList{"http_proxy=proxy:3128"} << https
                                                << "";
        QTest::addRow("plain-http") << QStringList{"http_proxy=proxy:3128"} << http
                                    << "http://proxy:3128";
        QTest::addRow("all-proxy") << QStringList{"ALL_PROXY=socks5://proxy:1080"} << https
                                   << "socks5://proxy:1080";
        QTest::addRow("loopback-never") << QStringList{"https_proxy=proxy:3128"}
                                        << "https://127.0.0.1:8443/api" << "";
        QTest::addRow("localhost-never") << QStringList{"https_proxy=proxy:3128"}
                                         << "https://localhost/api" << "";
        QTest::addRow("no-proxy-domain")
            << QStringList{"https_proxy=proxy:3128", "no_proxy=example"} << https << "";
        QTest::addRow("no-proxy-other-domain")
            << QStringList{"https_proxy=proxy:3128", "no_proxy=ample,corp.example"} << https
            << "http://proxy:3128";
        QTest::addRow("no-proxy-star")
            << QStringList{"https_proxy=proxy:3128", "NO_PROXY=*"} << https << "";
        QTest::addRow("no-proxy-subnet")
            << QStringList{"https_proxy=proxy:3128", "no_proxy=10.99.0.0/16"}
            << "https://10.99.26.1/api" << "";
    }

    void proxiesFromTheEnvironment()
    {
        QFETCH(QStringList, environment);
        QFETCH(QString, url);
        QFETCH(QString, proxy);
        const char* names[] = {"http_proxy",  "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                               "all_proxy",   "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
        QMap<QByteArray, QByteArray> saved;
        for (const char* name : names) {
            saved[name] = qgetenv(name);
            qunsetenv(name);
        }
        for (const QString& setting : environment)
            qputenv(setting.section('=', 0, 0).toLatin1().constData(),
                    setting.section('=', 1).toLatin1());
        const QString found =
            EnvironmentProxyFactory::describe(EnvironmentProxyFactory::proxyFor(QUrl(url)));
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            if (it.value().isEmpty())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
        }
        QCOMPARE(found, proxy);
    }

    // Over https with the authority trusted the firmware arrives; every refused certificate
    // fails naming the certificate, its issuer, Qt's reason and what to do, and a scheme that
    // does not match the port fails saying which one to use.
    void certificates_data()
    {
        QTest::addColumn<QString>("certificate"); // a certificate of ServiceCertificates, or "none"
        QTest::addColumn<QString>("scheme");      // the client's
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<QStringList>("notSaid");
        QTest::addColumn<bool>("certificateFault");

        QTest::addRow("trusted-through-environment")
            << "good"
            << "https" << QStringList() << QStringList() << false;
        QTest::addRow("untrusted-authority")
            << "unknown-authority"
            << "https"
            << QStringList{"certificate was refused",
                           "The issuer certificate of a locally looked up certificate could not "
                           "be found",
                           "Certificate: CN=127.0.0.1, O=upgrader tests",
                           "issued by: CN=Test Authority unknown",
                           "sent its certificate alone",
                           "install its certificate in the system's certificate store",
                           "--ca-file",
                           "UPGRADER_CA_FILE"}
            << QStringList{"Check the network"} << true;
        QTest::addRow("self-signed") << "self-signed"
                                     << "https"
                                     << QStringList{"The certificate is self-signed, and untrusted",
                                                    "issued by: CN=127.0.0.1", "--ca-file"}
                                     << QStringList() << true;
        // Its authority is trusted: only the name is wrong, and no authority would help.
        QTest::addRow("host-name-mismatch")
            << "wrong-name"
            << "https"
            << QStringList{"The host name did not match any of the valid hosts for this "
                           "certificate",
                           "Certificate: CN=other.example",
                           "It was issued for other.example, not for 127.0.0.1"}
            << QStringList{"--ca-file"} << true;
        QTest::addRow("expired") << "expired"
                                 << "https"
                                 << QStringList{"The certificate has expired", "It is valid from",
                                                "needs a current certificate"}
                                 << QStringList{"--ca-file"} << true;
        QTest::addRow("http-to-https-port")
            << "good"
            << "http" << QStringList{"ended without an answer", "https://"}
            << QStringList{"certificate"} << false;
        QTest::addRow("https-to-http-port")
            << "none"
            << "https" << QStringList{"does not speak https", "http://"}
            << QStringList{"certificate"} << false;
    }

    void certificates()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, scheme);
        QFETCH(QStringList, said);
        QFETCH(QStringList, notSaid);
        QFETCH(bool, certificateFault);
        Language english("en_US");
        QVERIFY(english.loaded);

        FwServiceProcess service(catalogDir.path(), served->serve(certificate));
        QUrl address(service.baseUrl());
        QCOMPARE(address.scheme(), certificate == "none" ? "http" : "https");
        address.setScheme(scheme);
        TKDownloadFiles client;
        client.setBaseUrl(address);
        const bool delivered = fetch(client);
        const QString error = client.errorString();
        QCOMPARE(delivered, said.isEmpty());
        if (delivered) {
            QCOMPARE(*client.files().at(0)->buffer, QByteArray(1000, 'z'));
            return;
        }
        QVERIFY2(error.startsWith(address.toString() + "/app/api/"), qPrintable(error));
        for (const QString& part : said)
            QVERIFY2(error.contains(part), qPrintable(part + " not in: " + error));
        for (const QString& part : notSaid)
            QVERIFY2(!error.contains(part), qPrintable(part + " in: " + error));
        QCOMPARE(client.failedOnCertificate(), certificateFault);
    }

    // The refused certificate is explained in the window's language.
    void certificateFaultInTheWindowsLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("advice");
        QTest::addRow("en_US") << "en_US"
                               << "Its issuing authority is not trusted on this computer";
        QTest::addRow("zh_CN") << "zh_CN" << QString::fromUtf8("本机不信任签发它的证书颁发机构");
    }

    void certificateFaultInTheWindowsLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, advice);
        Language chosen(language);
        QVERIFY(chosen.loaded);
        FwServiceProcess service(catalogDir.path(), ServiceCertificates::serve(served->selfSigned));
        TKDownloadFiles client;
        client.setBaseUrl(QUrl(service.baseUrl()));
        QVERIFY(!fetch(client));
        QVERIFY2(client.errorString().contains(advice), qPrintable(client.errorString()));
    }

    // An authority file that cannot be used fails every request, naming the variable and the
    // file, instead of a certificate refused for a reason that hides it.
    void unusableAuthorityFileIsNamed()
    {
        Language english("en_US");
        QVERIFY(english.loaded);
        const QByteArray trusted = qgetenv(ServiceTrust::kAuthorityVariable);
        const QString notACertificate = catalogDir.filePath("catalog.json");
        qputenv(ServiceTrust::kAuthorityVariable, notACertificate.toLocal8Bit());
        FwServiceProcess service(catalogDir.path(), ServiceCertificates::serve(served->good));
        TKDownloadFiles client;
        client.setBaseUrl(QUrl(service.baseUrl()));
        const bool delivered = fetch(client);
        qputenv(ServiceTrust::kAuthorityVariable, trusted);
        QVERIFY(!delivered);
        QVERIFY2(client.errorString().contains("UPGRADER_CA_FILE=" + notACertificate +
                                               " cannot be used (it holds no certificate)"),
                 qPrintable(client.errorString()));
        QVERIFY(client.failedOnCertificate());
        QVERIFY(service.requests().isEmpty()); // nothing was sent
        QVERIFY(fetch(client));
    }

    // The reply's error code and Qt's own text are for whoever looks into a failure: off by
    // default, on through the logging rules.
    void replyDetailsGoToTheLoggingCategory()
    {
        FwServiceProcess service(catalogDir.path(), {"--missing-files"});
        TKDownloadFiles client;
        client.setBaseUrl(QUrl(service.baseUrl()));
        serviceMessages.clear();
        previousHandler = qInstallMessageHandler(keepServiceMessages);
        const bool quietFetch = fetch(client);
        const QStringList quiet = serviceMessages;
        QLoggingCategory::setFilterRules(QStringLiteral("upgrader.service.debug=true"));
        const bool loggedFetch = fetch(client);
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previousHandler);
        QVERIFY(!quietFetch && !loggedFetch);
        QVERIFY2(quiet.isEmpty(), qPrintable(quiet.join('\n')));
        QCOMPARE(serviceMessages.size(), 1);
        QVERIFY2(serviceMessages.first().contains("/files/zq1.bin: reply error 203, HTTP status "
                                                  "404, "),
                 qPrintable(serviceMessages.first()));
        // The operator's line has the status, not the reply's code.
        QVERIFY2(!client.errorString().contains("203"), qPrintable(client.errorString()));
    }

    void requestBodies()
    {
        FwServiceProcess service(catalogDir.path());
        TKDownloadFiles client;
        client.setBaseUrl(QUrl(service.baseUrl()));

        // Before any history request the report carries an empty identifier.
        tVersion version{23, 1, 2, 10};
        client.onUpdateComplete(&version);
        QCOMPARE(lastRequest(service, "editVersion"),
                 R"({"deviceID":"","fid":"23","version":"1.2.10"})");
        client.requestFirmware(6, 1);
        QCOMPARE(lastRequest(service, "getFirmWareByFidAndVersion"), R"({"fid":"6","sign":1})");
        client.requestAllInfo("000102030405060708090a0b0c0d0e0f");
        QCOMPARE(lastRequest(service, "getAllInfo"),
                 R"({"deviceID":"000102030405060708090a0b0c0d0e0f","num":2})");
        client.onUpdateComplete(&version);
        QTRY_COMPARE(service.requests().filter("editVersion").size(), 2);
        QCOMPARE(
            service.requests().filter("editVersion").last().section(' ', 2),
            R"({"deviceID":"000102030405060708090a0b0c0d0e0f","fid":"23","version":"1.2.10"})");
        const QString headers = service.headersOf("editVersion");
        QVERIFY2(headers.contains(" Content-Type=application/json;") &&
                     headers.contains(" Cache-Control=no-cache;"),
                 qPrintable(headers));
    }

    void firmwareDownload()
    {
        FwServiceProcess service(catalogDir.path());
        TKDownloadFiles client;
        client.setBaseUrl(QUrl(service.baseUrl()));
        QSignalSpy list(&client, &TKDownloadFiles::sigFileListDownloaded);
        QSignalSpy done(&client, &TKDownloadFiles::sigFilesDownloaded);
        client.requestFirmware(6, 1);
        QVERIFY(done.wait(5000));
        QCOMPARE(list.count(), 1);
        QCOMPARE(client.files().count(), 1);
        QCOMPARE(*client.files().at(0)->buffer, QByteArray(1000, 'z'));
        QCOMPARE(client.files().description("en_US"), "\r\ny"); // as the document has it
        QTRY_VERIFY(
            service.requests().filter("GET /files/zq1.bin User-Agent=VeltraOrnUprade 1.0").size() ==
            1);
        QVERIFY(!client.downloadFile(client.files().count())); // nothing sent
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("serviceArgs");
        QTest::addColumn<int>("fid");
        QTest::addColumn<QString>("signal"); // which failure; "timeout:<argument>"
        QTest::addColumn<QString>("error");  // in errorString()

        QTest::addRow("file-404") << QStringList{"--missing-files"} << 6 << "file"
                                  << "HTTP 404";
        QTest::addRow("list-500") << QStringList{"--fail-status", "500"} << 6 << "list"
                                  << "HTTP 500";
        QTest::addRow("list-not-json") << QStringList{"--malformed"} << 6 << "list"
                                       << "files_list_unreadable (the reply is not JSON)";
        QTest::addRow("truncated-body") << QStringList{"--truncate"} << 6 << "file"
                                        << "";
        QTest::addRow("too-large") << QStringList() << 7 << "file"
                                   << "download_too_large";
        QTest::addRow("slow-service-times-out")
            << QStringList{"--slow", "3000"} << 6 << "timeout:FilesList"
            << "request_timed_out (no answer within 0.5 s)";
        QTest::addRow("empty-file") << QStringList{"--empty-file"} << 6 << "file"
                                    << "empty file";
        QTest::addRow("no-content") << QStringList{"--no-content"} << 6 << "file"
                                    << "204 No Content";
        QTest::addRow("redirect-loop") << QStringList{"--redirect-loop"} << 6 << "file"
                                       << "redirect loop";
        QTest::addRow("redirect-to-local-file")
            << QStringList{"--redirect-to", "file:///etc/passwd"} << 6 << "file"
            << "neither http nor https";
        QTest::addRow("file-address") << QStringList{"--file-path-scheme", "file"} << 6 << "file"
                                      << "which is not an http or https address";
        QTest::addRow("ftp-address") << QStringList{"--file-path-scheme", "ftp"} << 6 << "file"
                                     << "which is not an http or https address";
        // Bytes keep coming, so only the whole download's deadline ends it.
        QTest::addRow("trickling-file") << QStringList{"--trickle", "100"} << 6 << "timeout:zq1.bin"
                                        << "request_timed_out (the file did not arrive within "
                                           "1.5 s)";
        // fw-service compresses JSON for a client that accepts it, as this one does.
        QTest::addRow("huge-list") << QStringList{"--huge-list"} << 6 << "list"
                                   << "reply_unpacks_too_large";
        // Small on the wire, far over the limits once unpacked: ended at the limit.
        QTest::addRow("gzip-bomb-list") << QStringList{"--gzip-bomb", "1073741824"} << 6 << "list"
                                        << "reply_unpacks_too_large";
        QTest::addRow("list-cut-short") << QStringList{"--cut-json"} << 6 << "list"
                                        << "reply_cut_short";
        QTest::addRow("no-firmware-of-the-type") << QStringList() << 9 << "list"
                                                 << "no_firmware_offered";
        QTest::addRow("redirect-of-a-request-with-a-body")
            << QStringList{"--fail-status", "302"} << 6 << "list"
            << "only 307 and 308 keep a request's method and body";
    }

    void failures()
    {
        QFETCH(QStringList, serviceArgs);
        QFETCH(int, fid);
        QFETCH(QString, signal);
        QFETCH(QString, error);

        FwServiceProcess service(catalogDir.path(), serviceArgs);
        TKDownloadFiles client;
        client.setBaseUrl(QUrl(service.baseUrl()));
        client.setTimeouts(500, 500, 1500);
        QSignalSpy listFailed(&client, &TKDownloadFiles::sigFailDownloadList);
        QSignalSpy fileFailed(&client, &TKDownloadFiles::sigFailDownloadFile);
        QSignalSpy timedOut(&client, &TKDownloadFiles::sigDownloadFail);
        QSignalSpy done(&client, &TKDownloadFiles::sigFilesDownloaded);
        client.requestFirmware(uchar(fid), 1);
        QTRY_VERIFY_WITH_TIMEOUT(listFailed.count() + fileFailed.count() + timedOut.count() > 0,
                                 5000);
        QTest::qWait(100); // a second report would come right behind the first
        QCOMPARE(listFailed.count(), signal == "list" ? 1 : 0);
        QCOMPARE(fileFailed.count(), signal == "file" ? 1 : 0);
        QCOMPARE(timedOut.count(), signal.startsWith("timeout:") ? 1 : 0);
        if (signal == "file")
            QCOMPARE(fileFailed.first().first().toInt(), 0);
        if (!timedOut.isEmpty())
            QCOMPARE(timedOut.first().first().toString(), signal.section(':', 1));
        QVERIFY(done.isEmpty());
        QVERIFY2(client.errorString().contains(error), qPrintable(client.errorString()));
        // Every message names the service it is about.
        QVERIFY2(client.errorString().contains(service.baseUrl()),
                 qPrintable(client.errorString()));
    }

    // A redirect to the same scheme is followed: the file comes from the service it points at.
    void safeRedirectIsFollowed()
    {
        FwServiceProcess target(catalogDir.path());
        FwServiceProcess service(catalogDir.path(),
                                 {"--redirect-to", target.baseUrl() + "/files/zq1.bin"});
        TKDownloadFiles client;
        client.setBaseUrl(QUrl(service.baseUrl()));
        QSignalSpy done(&client, &TKDownloadFiles::sigFilesDownloaded);
        client.requestFirmware(6, 1);
        QVERIFY(done.wait(5000));
        QCOMPARE(*client.files().at(0)->buffer, QByteArray(1000, 'z'));
    }

    // Clearing the files while their download runs gives the download up: no reply or timer of
    // it is heard from again (it used to write into the deleted entry).
    void clearingTheListGivesUpTheDownload_data()
    {
        QTest::addColumn<QStringList>("serviceArgs");
        QTest::addRow("reply-lands-after-clear") << QStringList{"--slow", "300"};
        QTest::addRow("stall-after-clear") << QStringList{"--trickle", "1000"};
    }

    void clearingTheListGivesUpTheDownload()
    {
        QFETCH(QStringList, serviceArgs);
        FwServiceProcess service(catalogDir.path(), serviceArgs);
        TKDownloadFiles client;
        client.setBaseUrl(QUrl(service.baseUrl()));
        client.setTimeouts(2000, 300, 600);
        QSignalSpy list(&client, &TKDownloadFiles::sigFileListDownloaded);
        QSignalSpy listFailed(&client, &TKDownloadFiles::sigFailDownloadList);
        QSignalSpy fileFailed(&client, &TKDownloadFiles::sigFailDownloadFile);
        QSignalSpy timedOut(&client, &TKDownloadFiles::sigDownloadFail);
        QSignalSpy done(&client, &TKDownloadFiles::sigFilesDownloaded);
        client.requestFirmware(6, 1);
        QVERIFY(list.wait(5000));
        client.files().clear(); // the port was closed

        // Longer than the reply's delay, the stall time-out and the deadline.
        QVERIFY(!done.wait(1000));
        QCOMPARE(listFailed.count() + fileFailed.count() + timedOut.count(), 0);
        QCOMPARE(client.files().count(), 0);
    }

    // Get pressed again while a file arrives: only the new download is delivered, once.
    void newDownloadWhileOneRuns()
    {
        FwServiceProcess service(catalogDir.path(), {"--slow", "300"});
        TKDownloadFiles client;
        client.setBaseUrl(QUrl(service.baseUrl()));
        QSignalSpy list(&client, &TKDownloadFiles::sigFileListDownloaded);
        QSignalSpy fileFailed(&client, &TKDownloadFiles::sigFailDownloadFile);
        QSignalSpy done(&client, &TKDownloadFiles::sigFilesDownloaded);
        client.requestFirmware(6, 1);
        QVERIFY(list.wait(5000));
        client.files().clear();
        client.requestFirmware(6, 1);
        QVERIFY(done.wait(5000));
        QVERIFY(!done.wait(700)); // the first file's reply would come in by now
        QCOMPARE(done.count(), 1);
        QCOMPARE(fileFailed.count(), 0);
        QCOMPARE(client.files().count(), 1);
        QCOMPARE(*client.files().at(0)->buffer, QByteArray(1000, 'z'));
    }

    // Characters XML cannot hold are left out of the files list; the download goes on.
    void unusableCharactersAreDropped()
    {
        FwServiceProcess service(catalogDir.path(), {"--bad-chars"});
        TKDownloadFiles client;
        client.setBaseUrl(QUrl(service.baseUrl()));
        QSignalSpy done(&client, &TKDownloadFiles::sigFilesDownloaded);
        client.requestFirmware(6, 1);
        QVERIFY(done.wait(5000));
        // The service sent U+FFFF U+FDD0 U+D800 U+0001 U+1F600 U+000B after the text.
        QCOMPARE(client.files().description("en_US"),
                 QString("\r\ny") + QString::fromUcs4(U"\U0001F600"));
        QCOMPARE(client.files().description("zh_CN"),
                 QString("\r\nx") + QString::fromUcs4(U"\U0001F600"));
    }

    // A report's answer goes to whoever judges it, with its status; a report no server answered
    // fails on its own signal, never as a download.
    void versionReportAnswers_data()
    {
        QTest::addColumn<QStringList>("serviceArgs");
        QTest::addColumn<int>("status");     // 0: no answer at all
        QTest::addColumn<QString>("landed"); // the request the moved address saw, if any
        QTest::addRow("503") << QStringList{"--fail-status", "503"} << 503 << "";
        QTest::addRow("301-not-followed") << QStringList{"--report-redirect", "301"} << 301 << "";
        QTest::addRow("302-not-followed") << QStringList{"--report-redirect", "302"} << 302 << "";
        QTest::addRow("307-posted-again")
            << QStringList{"--report-redirect", "307"} << 200 << "POST /moved/editVersion {";
        QTest::addRow("308-posted-again")
            << QStringList{"--report-redirect", "308"} << 200 << "POST /moved/editVersion {";
    }

    void versionReportAnswers()
    {
        QFETCH(QStringList, serviceArgs);
        QFETCH(int, status);
        QFETCH(QString, landed);
        FwServiceProcess service(catalogDir.path(), serviceArgs);
        TKDownloadFiles client;
        client.setBaseUrl(QUrl(service.baseUrl()));
        QSignalSpy answered(&client, &TKDownloadFiles::sigVersionReportAnswered);
        QSignalSpy failed(&client, &TKDownloadFiles::sigVersionReportFailed);
        QSignalSpy downloadFailed(&client, &TKDownloadFiles::sigFailDownloadFile);
        tVersion version{23, 1, 0, 0};
        client.onUpdateComplete(&version);
        QVERIFY(answered.wait(5000));
        QCOMPARE(answered.first().at(0).toInt(), status);
        QVERIFY(failed.isEmpty() && downloadFailed.isEmpty());
        const QStringList moved = service.requests().filter("/moved/");
        if (landed.isEmpty()) {
            QVERIFY2(moved.isEmpty(), qPrintable(moved.join('\n')));
        } else {
            // Sent on once, as the same POST with its body.
            QCOMPARE(moved.size(), 1);
            QVERIFY2(moved.first().startsWith(landed) && moved.first().contains(R"("fid":"23")"),
                     qPrintable(moved.first()));
        }
    }

    // A report given up for a newer request is told as failed, not left without an end.
    void reportGivenUpForAnotherRequestFails()
    {
        FwServiceProcess service(catalogDir.path(), {"--slow", "300"});
        TKDownloadFiles client;
        client.setBaseUrl(QUrl(service.baseUrl()));
        QSignalSpy failed(&client, &TKDownloadFiles::sigVersionReportFailed);
        QSignalSpy answered(&client, &TKDownloadFiles::sigVersionReportAnswered);
        tVersion version{23, 1, 0, 0};
        client.onUpdateComplete(&version);
        client.requestAllInfo("000102030405060708090a0b0c0d0e0f");
        QCOMPARE(failed.count(), 1);
        QVERIFY2(failed.first().at(0).toString().contains("given up for another request"),
                 qPrintable(failed.first().at(0).toString()));
        QTest::qWait(600); // the abandoned reply is never read
        QVERIFY(answered.isEmpty());
    }

    void unansweredVersionReportFails()
    {
        TKDownloadFiles client;
        client.setBaseUrl(QUrl("http://127.0.0.1:1"));
        QSignalSpy failed(&client, &TKDownloadFiles::sigVersionReportFailed);
        QSignalSpy downloadFailed(&client, &TKDownloadFiles::sigFailDownloadFile);
        tVersion version{23, 1, 0, 0};
        client.onUpdateComplete(&version);
        QVERIFY(failed.wait(5000));
        QVERIFY(failed.first().at(0).toString().startsWith("http://127.0.0.1:1/"));
        QVERIFY(downloadFailed.isEmpty());
    }

    // Firmware fetched from a history row carries the row's one description, in both languages.
    void historyRecordDescribesBothLanguages()
    {
        FwServiceProcess service(catalogDir.path());
        TKDownloadFiles client;
        client.setBaseUrl(QUrl(service.baseUrl()));
        QSignalSpy listed(&client, &TKDownloadFiles::sigFileListDownloaded);
        QSignalSpy downloaded(&client, &TKDownloadFiles::sigFilesDownloaded);
        tVeHistoryRecent record{6, "2024-01-01 10:00:00", service.baseUrl() + "/files/zq1.bin",
                                "1.0.0", QString::fromUtf8("Compass fixes / 罗盘修复")};
        client.onBtnGetHisclicked(&record);
        QCOMPARE(listed.count(), 1);
        for (const char* language : {"en_US", "zh_CN"})
            QCOMPARE(client.files().description(language),
                     QString::fromUtf8("\r\nCompass fixes / 罗盘修复"));
        QVERIFY(downloaded.wait(5000));
    }

    void historyReplies()
    {
        FwServiceProcess ok(catalogDir.path());
        TKDownloadFiles client;
        client.setBaseUrl(QUrl(ok.baseUrl()));
        QSignalSpy delivered(&client, &TKDownloadFiles::sigSendHis);
        client.requestAllInfo("000102030405060708090a0b0c0d0e0f");
        QVERIFY(delivered.wait(5000)); // both arrays empty: still delivered
        QCOMPARE(delivered.first().at(0).value<QList<tVeHistoryRecent*>>().size(), 0);

        FwServiceProcess failing(catalogDir.path(), {"--status-member", "500"});
        client.setBaseUrl(QUrl(failing.baseUrl()));
        QSignalSpy serverError(&client, &TKDownloadFiles::sigServerError);
        client.requestAllInfo("000102030405060708090a0b0c0d0e0f");
        QVERIFY(serverError.wait(5000));
        QCOMPARE(serverError.first().first().toInt(), 500);
        QCOMPARE(delivered.count(), 1);

        // A reply that is not JSON is a failure, not silence.
        FwServiceProcess malformed(catalogDir.path(), {"--malformed"});
        client.setBaseUrl(QUrl(malformed.baseUrl()));
        QSignalSpy failed(&client, &TKDownloadFiles::sigFailDownloadFile);
        client.requestAllInfo("000102030405060708090a0b0c0d0e0f");
        QVERIFY(failed.wait(5000));
        QCOMPARE(client.errorString(),
                 malformed.baseUrl() +
                     "/app/api/user/firmwareUpgrade/getAllInfo: the history reply is not JSON");
    }

    void serviceTimes_data()
    {
        QTest::addColumn<QString>("dt");
        QTest::addColumn<QString>("shown");
        QTest::addRow("utc-to-local") << "2017-05-03T08:12:45.000+0000"
                                      << "2017-05-03 16:12:45";
        QTest::addRow("other-form-is-2106") << "2017-05-03T08:12:45.123+0000"
                                            << "2106-02-07 14:28:15";
    }

    void serviceTimes()
    {
        QFETCH(QString, dt);
        QFETCH(QString, shown);
        QCOMPARE(convertServiceTime(dt), shown);
    }

    void historyRecords()
    {
        const QByteArray body = R"({"status":200,"data":{
            "last":[{"fid":300,"dt":"2017-05-03T10:00:00.000+0000","path":"p1","version":"1.0.0","description":"a"},
                    {"fid":6,"dt":"2017-05-03T12:00:00.000+0000","path":"p2","version":"1.1.0","description":"b"},
                    {"fid":7,"dt":"2017-05-03T11:00:00.000+0000","path":"p3","version":"1.2.0","description":"c"}],
            "history":[{"fid":9,"dt":"2016-01-01T00:00:00.000+0000","version":"0.9"},
                       {"fid":9,"dt":"bad","version":"0.1"}]}})";
        HistoryReply reply = parseHistoryReply(body);
        QVERIFY(reply.isJson);
        QCOMPARE(reply.status, 200);
        QStringList times;
        for (const tVeHistoryRecent* r : reply.recent)
            times << r->dt.mid(11, 2);
        QCOMPARE(times, QStringList({"20", "19", "18"})); // newest first, in UTC+8
        QCOMPARE(reply.recent.last()->fid, quint8(44));   // 300 keeps its low 8 bits
        QCOMPARE(reply.all.first()->version, "0.1");      // the unreadable time sorts first
        qDeleteAll(reply.recent);
        qDeleteAll(reply.all);

        QVERIFY(!parseHistoryReply("<html>").isJson);
        QCOMPARE(parseHistoryReply(R"({"status":500})").status, 500);
        QCOMPARE(parseHistoryReply(R"({"data":{}})").status, 0);
    }

    void filesList()
    {
        // The template filled by hand reads back as written.
        TKFileInfoList list;
        QVERIFY(list.loadFromXml(filesListTemplate().arg("y", "x", "a.feb", "u1", "").toUtf8()));
        QCOMPARE(list.description("en_US"), "\r\ny");
        QCOMPARE(list.description("zh_CN"), "\r\nx");
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.at(0)->name, "a.feb");
        QCOMPARE(list.at(0)->site, "u1");
        QCOMPARE(list.at(0)->desc, "");
        QVERIFY(!list.at(0)->isBootLoader);
        QCOMPARE(list.at(list.count()), static_cast<TKFileInfo*>(nullptr));
        QCOMPARE(filesListTemplate().size(), 203);

        // Entries are appended until the list is cleared.
        QVERIFY(list.loadFromXml(filesListDocument("e", "z", "b", "u2", "").toUtf8()));
        QCOMPARE(list.count(), 2);
        list.clear();
        QCOMPARE(list.count(), 0);
        QCOMPARE(list.description("en_US"), "\r\ne");

        // Text with markup characters survives the document.
        QVERIFY(list.loadFromXml(filesListDocument("Fixes & <improvements>", "修复 & 改进",
                                                   "a&b.bin", "http://h/f?a=1&b=2", "")
                                     .toUtf8()));
        QCOMPARE(list.description("en_US"), "\r\nFixes & <improvements>");
        QCOMPARE(list.at(0)->site, "http://h/f?a=1&b=2");

        const QByteArray fromReply = firmwareToFilesXml(
            R"({"data":{"result":{"firmware":"a.feb","path":"p","description":"x","descriptionEn":"y"}}})");
        QVERIFY(list.loadFromXml(fromReply));
        QCOMPARE(list.at(list.count() - 1)->name, "a.feb");
        QCOMPARE(firmwareToFilesXml("not json"), QByteArray());
        QVERIFY(!list.loadFromXml(QByteArray()));
    }

private:
    QTemporaryDir catalogDir;
    QTemporaryDir certificateDir;
    std::unique_ptr<ServiceCertificates> served;
};

QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"

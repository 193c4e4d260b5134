// fw-service: a local firmware service on loopback for tests and the demo. It answers the
// history, firmware and version-report requests from a catalogue folder, serves the firmware
// files, logs every request with its headers, and can be told to fail. Given a certificate and
// its key it speaks https.
#include <httplib.h>
#include <openssl/ssl.h>
#include <zlib.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QUrl>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Filled once in main from the command line and only read afterwards, by handlers that capture it
// by reference. Numeric members left unset come out as 0 from toInt of an empty value, which means
// "off" wherever 0 is tested.
struct Options
{
    QString catalogDir;
    QString logPath;
    int failStatus = 0;     // HTTP status for every API request, when set
    int statusMember = 200; // "status" member of the history reply
    int reportStatus = 200; // "status" member of the version report's reply
    // When both this and reportHttp are set, the handler tests reportHttp first, so that one wins.
    int reportRedirect = 0; // answer the version report with this redirect status
    int reportHttp = 0;     // answer the version report with this HTTP status
    bool malformed = false; // API replies that are not JSON
    bool missingFiles = false;
    // Applies through the API path and the file handler; the huge firmware list, the 401 refusal
    // and the report's HTTP-status and redirect answers reply without it.
    int slowMs = 0;        // delay before every response
    bool truncate = false; // files: announce the whole length, send half, hang up
    bool emptyFile = false;
    bool noContent = false; // files: 204
    bool redirectLoop = false;
    QString redirectTo;     // files: 302 to this address
    // Empty keeps the scheme of the base address; "file" hands out the local path; any other word
    // replaces just the scheme part.
    QString filePathScheme; // scheme of the file addresses handed out
    int trickleMs = 0;      // files: one byte every <ms>
    bool hugeList = false;  // firmware reply of 150 MiB
    bool badChars = false;  // descriptions with characters XML cannot hold

    bool gzip = false;       // every body gzip-encoded, whatever the request accepts
    // Zero means off; main refuses a given value that is not a number above 0.
    qint64 gzipBomb = 0;     // API replies and files: gzip bodies unpacking to this many bytes
    QString basicAuth;       // "user:password" every request must carry
    bool cutJson = false;    // API replies: announce the whole length, send half, hang up
    bool statusText = false; // history reply's status member as a string
};

// Stands for the characters XML cannot hold; replaced in the JSON text, where escapes can
// spell even unpaired surrogates. A paired one (U+1F600) is among them and must survive.
constexpr char kBadCharsMark[] = "@BAD@";
constexpr char kBadChars[] = R"(\uffff\ufdd0\ud800\u0001\ud83d\ude00\u000b)";
constexpr qint64 kHugeListBytes = 150ll * 1024 * 1024;
constexpr char kReportPath[] = "/app/api/user/machineInfo/editVersion";

// The "user:password" of a Basic Authorization header, or empty when it is none.
QByteArray basicCredentials(const std::string& authorization)
{
    const QByteArray value = QByteArray::fromStdString(authorization).trimmed();
    // The scheme word is compared case-insensitively, so "basic" and "BASIC" count too; a header
    // without a space, or with another scheme, yields empty.
    const int space = value.indexOf(' ');
    if (space < 0 || value.left(space).toLower() != "basic")
        return QByteArray();
    // With AbortOnBase64DecodingErrors, a malformed base64 part gives no value at all rather than
    // partly decoded bytes, and so an empty result.
    const auto decoded = QByteArray::fromBase64Encoding(value.mid(space + 1).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// What the log shows of an Authorization header: its scheme, and for Basic the user and whether
// the password is the one asked for. Never the password.
std::string describeCredentials(const Options& options, const std::string& authorization)
{
    const QByteArray pair = basicCredentials(authorization);
    // A missing colon covers both non-Basic schemes and Basic values that decode to no
    // user:password pair; then only the header's first word is shown, e.g. "Bearer abc" is logged
    // as "Bearer (hidden)".
    const int colon = pair.indexOf(':');
    if (colon < 0)
        return authorization.substr(0, authorization.find(' ')) + " (hidden)";
    // The whole decoded pair is compared, so the right user with a wrong password still shows
    // "wrong".
    const char* password = options.basicAuth.isEmpty()          ? "unchecked"
                           : pair == options.basicAuth.toUtf8() ? "right"
                                                                : "wrong";
    return "Basic user=" + pair.left(colon).toStdString() + " password=" + password;
}

// Request handlers can run on several threads at once; this lock keeps whole lines from mixing on
// stdout and in the log file.
std::mutex logMutex;
// Global so that the capture-less signal handlers at the end of main can reach the server to stop
// it.
httplib::Server* runningServer = nullptr;

void logLine(const Options& options, const std::string& line)
{
    std::lock_guard<std::mutex> lock(logMutex);
    std::printf("%s\n", line.c_str());
    // Flushed per line so a test reading the pipe sees each request as soon as it is served.
    std::fflush(stdout);
    if (options.logPath.isEmpty())
        return;
    // Opened and closed for every line, so the file can be read while the service runs; a file
    // that cannot be opened is skipped without a message.
    QFile log(options.logPath);
    if (log.open(QIODevice::Append))
        log.write(QByteArray::fromStdString(line + "\n"));
}

// The request line, then its headers on a line of their own (written together, so that lines of
// requests served at once do not interleave).
void logRequest(const Options& options, const httplib::Request& request, const std::string& rest)
{
    std::string headers = "  headers:";
    for (const auto& [name, value] : request.headers) {
        // rfind with a start of 0 only matches at the front, so this is a prefix test.
        if (name.rfind("REMOTE_", 0) == 0 || name.rfind("LOCAL_", 0) == 0)
            continue; // the library's own notes, not sent by the client
        const bool credentials = QByteArray::fromStdString(name).toLower() == "authorization";
        headers +=
            " " + name + "=" + (credentials ? describeCredentials(options, value) : value) + ";";
    }
    // The absence is spelled out only when credentials are required, so a log reader can tell
    // "sent none" from "not asked for".
    if (!options.basicAuth.isEmpty() && !request.has_header("Authorization"))
        headers += " Authorization=(none);";
    // `rest` is the request body for API calls, a refusal note for 401s, and the User-Agent for
    // file downloads.
    logLine(options, request.method + " " + request.path + " " + rest + "\n" + headers);
}

// The error string is set only on failure, and main tests that string rather than the returned
// object. A valid JSON array parses without error but yields an empty object here.
QJsonObject readCatalog(const QString& dir, QString* error)
{
    QFile file(QDir(dir).filePath(QStringLiteral("catalog.json")));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
        return QJsonObject();
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("%1 is not valid JSON: %2")
                     .arg(file.fileName(), parseError.errorString());
        return QJsonObject();
    }
    return doc.object();
}

std::string json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Feeds `size` bytes at `data` to `stream` with `flush` and returns what deflate gave out.
std::string deflatePiece(z_stream& stream, const char* data, size_t size, int flush)
{
    std::string piece;
    char buffer[64 * 1024];
    // The input pointer is const-cast only because zlib's next_in is not const; deflate reads the
    // bytes without writing them.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = uInt(size);
    // A full output buffer means deflate may hold more output, so the loop goes round again; it
    // stops once deflate leaves room in the buffer.
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        deflate(&stream, flush);
        piece.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
    return piece;
}

std::string gzip(const std::string& bytes)
{
    // A windowBits value of 15 + 16 makes deflate write the gzip header and trailer itself, so one
    // Z_FINISH call over the whole input gives a complete gzip body.
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16 /* gzip wrapper */, 8,
                 Z_DEFAULT_STRATEGY);
    const std::string packed = deflatePiece(stream, bytes.data(), bytes.size(), Z_FINISH);
    deflateEnd(&stream);
    return packed;
}

// A gzip stream that unpacks to `size` bytes of JSON: an object, spaces (which JSON allows
// between tokens), its closing brace. Deflated block by block: once a block of spaces gives the
// same bytes as the one before, every further whole block gives them too, so they are copied
// instead of made and 1 GiB takes a few milliseconds and about 1 MB.
std::string gzipBomb(qint64 size)
{
    // The head opens the outer object and closes an empty "data" object; the spaces follow, and
    // the tail's single brace closes the outer object.
    const std::string head = R"({"status":200,"data":{})";
    const std::string tail = "}";
    constexpr size_t kBlock = 1 << 20;
    const std::string spaces(kBlock, ' ');
    // Every whole block is the same megabyte of spaces, so its CRC is computed once and folded in
    // per block with crc32_combine.
    const auto blockCrc = crc32(0, reinterpret_cast<const Bytef*>(spaces.data()), kBlock);

    z_stream stream{};
    // Raw deflate: the header and the trailer are written here, the trailer counting the
    // copied blocks that deflate never saw.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string packed("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10); // no name, no time, Unix
    uLong crc = crc32(0, nullptr, 0);
    // The head and tail together are 24 bytes. With a size of 10 there is no room, so the body is
    // 10 spaces and no JSON; with 24 it is exactly head plus tail and no spaces.
    const bool framed = size >= qint64(head.size() + tail.size());
    qint64 left = framed ? size - qint64(head.size() + tail.size()) : size;
    if (framed) {
        packed += deflatePiece(stream, head.data(), head.size(), Z_NO_FLUSH);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(head.data()), uInt(head.size()));
    }
    std::string previous;
    while (left >= qint64(kBlock)) {
        // Z_SYNC_FLUSH ends each block's output on a byte boundary, which is what lets consecutive
        // blocks produce byte-identical pieces.
        std::string piece = deflatePiece(stream, spaces.data(), kBlock, Z_SYNC_FLUSH);
        const bool steady = piece == previous;
        // Once a piece equals the one before, this inner loop appends it for every remaining whole
        // block without calling deflate, so the outer loop also ends after it. For 1 GiB that is
        // 1024 blocks, nearly all copied.
        do {
            packed += piece;
            crc = crc32_combine(crc, blockCrc, kBlock);
            left -= kBlock;
        } while (steady && left >= qint64(kBlock));
        previous = std::move(piece);
    }
    // The remainder is under one block and may be zero; it goes through deflate normally.
    packed += deflatePiece(stream, spaces.data(), size_t(left), Z_NO_FLUSH);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(spaces.data()), uInt(left));
    const std::string end = framed ? tail : std::string();
    // Z_FINISH is issued even when there is no tail, because it is what closes the raw deflate
    // stream.
    packed += deflatePiece(stream, end.data(), end.size(), Z_FINISH);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(end.data()), uInt(end.size()));
    deflateEnd(&stream);
    // The gzip trailer is the CRC-32 and then the length modulo 2^32, four bytes each. A 5 GiB
    // size, for example, is written as 1 GiB.
    for (const quint64 value : {quint64(crc), quint64(size)}) // both little-endian, size mod 2^32
        for (int shift = 0; shift < 32; shift += 8)
            packed += char((value >> shift) & 0xff);
    return packed;
}

// Sends `body` as it is under the whole length; with `cut`, only its first half, then hangs up.
// The library never compresses a body given this way.
void provide(httplib::Response& response, std::shared_ptr<const std::string> body, const char* type,
             bool cut)
{
    // Content-Length always announces the full size. With `cut`, a 1000-byte body sends bytes 0 to
    // 499, and the next call, at offset 500, returns false so the connection is dropped. The
    // lambda holds the shared_ptr, so the body lives as long as the provider.
    const size_t end = cut ? body->size() / 2 : body->size();
    response.set_content_provider(body->size(), type,
                                  [body, end](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset >= end)
                                          return false; // hang up
                                      return sink.write(body->data() + offset, end - offset);
                                  });
}

// A reply body as the switches want it: gzip-encoded with --gzip, cut halfway with `cut`.
void setBody(const Options& options, httplib::Response& response, std::string body,
             const char* type, bool cut = false)
{
    // Compression happens before any cut, so `cut` halves the compressed bytes, not the plain
    // text.
    if (options.gzip) {
        body = gzip(body);
        response.set_header("Content-Encoding", "gzip");
    }
    // Only an uncompressed body without a cut goes through set_content. An empty body can only
    // arrive here uncompressed, because gzip of an empty string is not empty, so an empty body is
    // sent whole even when a cut is asked for.
    if (body.empty() || (!options.gzip && !cut)) {
        response.set_content(body, type);
        return;
    }
    provide(response, std::make_shared<const std::string>(std::move(body)), type, cut);
}

} // namespace

// The order is: parse and check the switches, read the catalogue, build the server, register the
// handlers, bind, print the base address, and serve until a signal. A bad argument or setup exits
// with 2, a failure to listen with 1, and a stop by signal with 0.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fw-service"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Local firmware service. Prints its base address on the first line, then one line per "
        "request."));
    parser.addHelpOption();
    parser.addOptions({
        {"catalog", "Catalogue folder: catalog.json and files/.", "dir"},
        {"port", "Port on 127.0.0.1 (default 0: any free port).", "port", "0"},
        {"log", "Also append every request to <file>.", "file"},
        {"fail-status", "Answer every API request with HTTP status <code>.", "code"},
        {"status-member", "Put <n> in the history reply's status member.", "n", "200"},
        {"report-status", "Put <n> in the version report reply's status member.", "n", "200"},
        {"report-http", "Answer the version report with HTTP status <code>.", "code"},
        {"report-redirect",
         "Answer the version report with redirect status <code> (301, 302, 307, 308) to another "
         "path of this service, which takes the report.",
         "code"},
        {"malformed", "Answer API requests with a body that is not JSON."},
        {"missing-files", "Answer every file request with 404."},
        {"slow", "Wait <ms> before every response.", "ms", "0"},
        {"truncate", "Send half of each file and hang up."},
        {"empty-file", "Answer every file request with 200 and an empty body."},
        {"no-content", "Answer every file request with 204 No Content."},
        {"redirect-loop", "Answer every file request with a redirect to itself."},
        {"redirect-to", "Answer every file request with a redirect to <url>.", "url"},
        {"file-path-scheme",
         "Hand out file addresses with <scheme> instead of http (\"file\": the file's local "
         "path).",
         "scheme"},
        {"trickle", "Send file bodies one byte every <ms>.", "ms", "0"},
        {"huge-list", "Answer the firmware request with a 150 MiB JSON body."},
        {"cert", "Serve https with the certificate (PEM) in <file>; needs --key.", "file"},
        {"key", "The private key (PEM) of the --cert certificate.", "file"},
        {"bad-chars",
         "Put characters XML cannot hold (U+FFFF, U+FDD0, an unpaired surrogate, control "
         "characters) and U+1F600 into every description."},
        {"gzip",
         "Send every API reply and file gzip-encoded, whatever the request's Accept-Encoding "
         "says."},
        {"gzip-bomb",
         "Answer the firmware and history requests and every file with a gzip-encoded body "
         "that unpacks to <bytes> bytes (JSON padded with spaces); about 1 MB per GiB.",
         "bytes"},
        {"tls-max",
         "Offer TLS up to <version> only (1.0 or 1.1), as an old server does; needs --cert.",
         "version"},
        {"basic-auth",
         "Answer every request without these HTTP Basic credentials with 401; the log shows "
         "the user and whether the password was right, never the password.",
         "user:password"},
        {"cut-json", "API replies: announce the whole length, send half of the body and hang up."},
        {"status-text", "Put the history reply's status member as a string (\"200\")."},
    });
    parser.process(app);

    Options options;
    options.catalogDir = parser.value("catalog");
    options.logPath = parser.value("log");
    options.failStatus = parser.value("fail-status").toInt();
    options.statusMember = parser.value("status-member").toInt();
    options.reportStatus = parser.value("report-status").toInt();
    options.reportRedirect = parser.value("report-redirect").toInt();
    options.reportHttp = parser.value("report-http").toInt();
    options.malformed = parser.isSet("malformed");
    options.missingFiles = parser.isSet("missing-files");
    options.slowMs = parser.value("slow").toInt();
    options.truncate = parser.isSet("truncate");
    options.emptyFile = parser.isSet("empty-file");
    options.noContent = parser.isSet("no-content");
    options.redirectLoop = parser.isSet("redirect-loop");
    options.redirectTo = parser.value("redirect-to");
    options.filePathScheme = parser.value("file-path-scheme");
    options.trickleMs = parser.value("trickle").toInt();
    options.hugeList = parser.isSet("huge-list");
    options.badChars = parser.isSet("bad-chars");
    options.gzip = parser.isSet("gzip");
    options.basicAuth = parser.value("basic-auth");
    options.cutJson = parser.isSet("cut-json");
    options.statusText = parser.isSet("status-text");
    // Checked only when the switch is given; toLongLong with `number` rejects text that is not an
    // integer.
    if (parser.isSet("gzip-bomb")) {
        bool number = false;
        options.gzipBomb = parser.value("gzip-bomb").toLongLong(&number);
        if (!number || options.gzipBomb <= 0) {
            std::fprintf(stderr, "fw-service: --gzip-bomb takes a number of bytes above 0\n");
            return 2;
        }
    }
    if (parser.isSet("basic-auth") && !options.basicAuth.contains(':')) {
        std::fprintf(stderr, "fw-service: --basic-auth takes user:password\n");
        return 2;
    }
    if (options.catalogDir.isEmpty()) {
        std::fprintf(stderr, "fw-service: --catalog DIR is required\n");
        return 2;
    }
    QString error;
    // The catalogue is read once here, so handlers answer from its contents at startup; the files
    // it names are opened per request instead.
    const QJsonObject catalog = readCatalog(options.catalogDir, &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "fw-service: %s\n", qPrintable(error));
        return 2;
    }

    const QString certPath = parser.value("cert");
    const QString keyPath = parser.value("key");
    // Either both paths are given or neither is; a single one is refused rather than falling back
    // to http.
    if (certPath.isEmpty() != keyPath.isEmpty()) {
        std::fprintf(stderr, "fw-service: --cert and --key go together\n");
        return 2;
    }
    const bool tls = !certPath.isEmpty();
    const QString tlsMax = parser.value("tls-max");
    const QMap<QString, int> tlsVersions{{"1.0", TLS1_VERSION}, {"1.1", TLS1_1_VERSION}};
    // Only the two map keys are accepted, and only when serving https.
    if (!tlsMax.isEmpty() && (!tls || !tlsVersions.contains(tlsMax))) {
        std::fprintf(stderr, "fw-service: --tls-max takes 1.0 or 1.1, with --cert and --key\n");
        return 2;
    }
    std::unique_ptr<httplib::Server> serverObject;
    if (tls) {
        auto secure = std::make_unique<httplib::SSLServer>(QFile::encodeName(certPath).constData(),
                                                           QFile::encodeName(keyPath).constData());
        // is_valid is false when the certificate or key could not be loaded into the TLS context.
        if (!secure->is_valid()) {
            std::fprintf(stderr,
                         "fw-service: cannot serve https with the certificate %s and the key %s "
                         "(unreadable, not PEM, or not a pair)\n",
                         qPrintable(certPath), qPrintable(keyPath));
            return 2;
        }
        if (!tlsMax.isEmpty()) {
            SSL_CTX* context = secure->ssl_context();
            // The minimum is lowered as well, so that a maximum of 1.0 is never below the
            // context's minimum.
            SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
            SSL_CTX_set_max_proto_version(context, tlsVersions.value(tlsMax));
            // OpenSSL 3 refuses these versions at its default level (SHA-1 signs the handshake).
            SSL_CTX_set_security_level(context, 0);
            SSL_CTX_set_cipher_list(context, "DEFAULT@SECLEVEL=0");
        }
        serverObject = std::move(secure);
    } else {
        serverObject = std::make_unique<httplib::Server>();
    }
    // From here on, http and https are handled the same through the base-class reference.
    httplib::Server& server = *serverObject;
    runningServer = &server;
    // Empty until the port is bound. The lambdas capture it by reference and only run once the
    // server listens, so they see the final address.
    std::string baseUrl;
    // The address a file of the catalogue is handed out with.
    auto fileAddress = [&](const QString& name) {
        if (options.filePathScheme == QLatin1String("file"))
            return QUrl::fromLocalFile(QDir(options.catalogDir).absoluteFilePath("files/" + name))
                .toString();
        QString address = QString::fromStdString(baseUrl) + "/files/" + name;
        if (!options.filePathScheme.isEmpty())
            address.replace(0, address.indexOf(QLatin1String("://")), options.filePathScheme);
        return address;
    };
    auto description = [&](const QJsonValue& text) {
        // A description that is not a string, or is missing, becomes just the mark, because
        // toString of such a value is empty.
        return options.badChars ? QJsonValue(text.toString() + kBadCharsMark) : text;
    };
    auto send = [&](httplib::Response& response, const QJsonObject& object) {
        // The mark is replaced in the serialised text, not in the QJsonObject: QJsonDocument would
        // escape the backslashes, whereas here the escapes reach the client raw and its JSON
        // parser decodes them. The loop replaces every occurrence.
        std::string text = json(object);
        for (size_t at; options.badChars && (at = text.find(kBadCharsMark)) != std::string::npos;)
            text.replace(at, std::strlen(kBadCharsMark), kBadChars);
        setBody(options, response, text, "application/json", options.cutJson);
    };
    // Made once: a 1 GiB bomb is about 1 MB, and every reply shares it.
    const auto bomb = options.gzipBomb > 0
                          ? std::make_shared<const std::string>(gzipBomb(options.gzipBomb))
                          : nullptr;
    auto sendBomb = [&bomb](httplib::Response& response, const char* type) {
        response.set_header("Content-Encoding", "gzip");
        // The bomb is already gzip, so --gzip is bypassed, nothing is cut, and the encoding header
        // is set here.
        provide(response, bomb, type, false);
    };
    // With --basic-auth, a request without the right credentials is answered here with 401 and
    // never reaches its handler.
    auto guarded = [&options](httplib::Server::Handler handler) -> httplib::Server::Handler {
        if (options.basicAuth.isEmpty())
            return handler;
        return [&options, handler](const httplib::Request& request, httplib::Response& response) {
            // The decoded bytes must equal "user:password" exactly; a wrong scheme, bad base64 or
            // a wrong pair all lead to the refusal below.
            if (basicCredentials(request.get_header_value("Authorization")) ==
                options.basicAuth.toUtf8()) {
                handler(request, response);
                return;
            }
            logRequest(options, request, "refused 401");
            response.status = 401;
            response.set_header("WWW-Authenticate", R"(Basic realm="firmware")");
            // The refusal honours --gzip but never --cut-json.
            setBody(options, response, R"({"status":401})", "application/json");
        };
    };

    auto delay = [&options] {
        if (options.slowMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(options.slowMs));
    };
    // Common handling of the three API requests: logging and the failure switches.
    auto api = [&](const httplib::Request& request, httplib::Response& response,
                   const std::function<QJsonObject(const QJsonObject&)>& answer) {
        logRequest(options, request, request.body);
        delay();
        if (bomb && request.path != kReportPath) {
            sendBomb(response, "application/json");
            return;
        }
        if (options.failStatus) {
            response.status = options.failStatus;
            setBody(options, response, "{\"status\":" + std::to_string(options.failStatus) + "}",
                    "application/json", options.cutJson);
            return;
        }
        if (options.malformed) {
            setBody(options, response, "<html>not json", "text/html", options.cutJson);
            return;
        }
        // A body that is not a JSON object parses to an empty object, so the lookups below fall
        // back to empty values.
        const QJsonObject body =
            QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        send(response, answer(body));
    };

    server.Post("/app/api/user/firmwareUpgrade/getAllInfo",
                guarded([&](const httplib::Request& req, httplib::Response& res) {
                    api(req, res, [&](const QJsonObject& body) {
                        // An unknown or absent deviceID gives an empty history, so the reply
                        // carries two empty arrays.
                        const QJsonObject history = catalog.value("history")
                                                        .toObject()
                                                        .value(body.value("deviceID").toString())
                                                        .toObject();
                        // Paths of our own files ("/files/...") point at this service.
                        QJsonArray last;
                        for (const QJsonValue& v : history.value("last").toArray()) {
                            QJsonObject record = v.toObject();
                            const QString path = record.value("path").toString();
                            // "/files/" is seven characters, so "/files/a.bin" becomes "a.bin" and
                            // is re-addressed to this service; other paths pass through untouched.
                            if (path.startsWith("/files/"))
                                record["path"] = fileAddress(path.mid(7));
                            record["description"] = description(record.value("description"));
                            last.append(record);
                        }
                        return QJsonObject{
                            {"status", options.statusText
                                           ? QJsonValue(QString::number(options.statusMember))
                                           : QJsonValue(options.statusMember)},
                            {"data", QJsonObject{{"last", last},
                                                 {"history", history.value("history").toArray()}}}};
                    });
                }));
    server.Post(
        "/app/api/user/firmwareUpgrade/getFirmWareByFidAndVersion",
        guarded([&](const httplib::Request& req, httplib::Response& res) {
            // This path skips the common API handling, so the delay, bomb, failure switches,
            // --gzip and --cut-json do not apply; the body is chunked, with no announced length.
            if (options.hugeList) {
                logRequest(options, req, req.body);
                res.set_chunked_content_provider(
                    "application/json", [](size_t offset, httplib::DataSink& sink) {
                        static const std::string head =
                            R"({"status":200,"data":{"result":{"firmware":"f","description":")";
                        static const std::string filler(64 * 1024, 'A');
                        if (offset == 0)
                            return sink.write(head.data(), head.size());
                        if (offset < size_t(kHugeListBytes))
                            return sink.write(filler.data(), filler.size());
                        const std::string tail = R"(","descriptionEn":"","path":""}}})";
                        sink.write(tail.data(), tail.size());
                        sink.done();
                        return true;
                    });
                return;
            }
            api(req, res, [&](const QJsonObject& body) {
                // The fid is read as a string and converted, so a fid sent as a JSON number comes
                // out as 0; the sign is read as a number.
                const int fid = body.value("fid").toString().toInt();
                const int sign = body.value("sign").toInt();
                for (const QJsonValue& v : catalog.value("firmware").toArray()) {
                    const QJsonObject entry = v.toObject();
                    // The first entry matching both fid and sign answers; later duplicates are
                    // never reached.
                    if (entry.value("fid").toInt() != fid || entry.value("sign").toInt() != sign)
                        continue;
                    const QString file = entry.value("file").toString();
                    return QJsonObject{
                        {"status", 200},
                        {"data",
                         QJsonObject{
                             {"result",
                              QJsonObject{
                                  {"firmware", file},
                                  {"description", description(entry.value("description"))},
                                  {"descriptionEn", description(entry.value("descriptionEn"))},
                                  {"path", fileAddress(file)}}}}}};
                }
                // An unmatched request still gets HTTP 200; only the status member says 404.
                return QJsonObject{{"status", 404}, {"data", QJsonObject()}};
            });
        }));
    server.Post(kReportPath, guarded([&](const httplib::Request& req, httplib::Response& res) {
                    // Tested before the redirect and before the common API path, so this answer
                    // skips the delay and the other failure switches.
                    if (options.reportHttp) {
                        logRequest(options, req, req.body);
                        res.status = options.reportHttp;
                        setBody(options, res,
                                "{\"status\":" + std::to_string(options.reportHttp) + "}",
                                "application/json", options.cutJson);
                        return;
                    }
                    if (options.reportRedirect) {
                        logRequest(options, req, req.body);
                        res.status = options.reportRedirect;
                        // The redirect has no body. Whether the client repeats the POST with its
                        // body depends on the status: by HTTP rules 307 and 308 keep the method,
                        // while 301 and 302 are commonly followed with a GET. Hence the two routes
                        // below.
                        res.set_header("Location", baseUrl + "/moved/editVersion");
                        return;
                    }
                    api(req, res, [&](const QJsonObject&) {
                        return QJsonObject{{"status", options.reportStatus}};
                    });
                }));
    // Where a redirected report lands; the log shows whether it came as a POST with its body.
    auto movedReport = [&](const httplib::Request& req, httplib::Response& res) {
        logRequest(options, req, req.body);
        send(res, QJsonObject{{"status", options.reportStatus}});
    };
    server.Post("/moved/editVersion", guarded(movedReport));
    server.Get("/moved/editVersion", guarded(movedReport));
    // The switches are tried in order: redirect loop, redirect target, missing file, 204, bomb,
    // empty body, trickle, then the normal body. The file must exist before 204, the bomb or an
    // empty body is served.
    auto serveFile = [&](const httplib::Request& request, httplib::Response& response) {
        logRequest(options, request, "User-Agent=" + request.get_header_value("User-Agent"));
        delay();
        if (options.redirectLoop) {
            // A redirect to the very same address, so a client that follows it never reaches a
            // body.
            response.set_redirect(baseUrl + request.path);
            return;
        }
        if (!options.redirectTo.isEmpty()) {
            response.set_redirect(options.redirectTo.toStdString());
            return;
        }
        // The capture after "/files/" in the route pattern, which may contain further slashes.
        const QString name = QString::fromStdString(request.matches[1]);
        QFile file(QDir(options.catalogDir).filePath(QStringLiteral("files/") + name));
        // Names containing ".." get the same 404 as files that do not exist.
        if (options.missingFiles || name.contains("..") || !file.open(QIODevice::ReadOnly)) {
            response.status = 404;
            return;
        }
        if (options.noContent) {
            response.status = 204;
            return;
        }
        if (bomb) {
            sendBomb(response, "application/octet-stream");
            return;
        }
        if (options.emptyFile) {
            setBody(options, response, "", "application/octet-stream");
            return;
        }
        std::string bytes = file.readAll().toStdString();
        // Trickling bypasses setBody, so gzip is applied here and --truncate is not. The provider
        // ignores the requested length and writes one byte per call after the pause, so a 10-byte
        // body at 100 ms takes about a second.
        if (options.trickleMs > 0) {
            if (options.gzip) {
                bytes = gzip(bytes);
                response.set_header("Content-Encoding", "gzip");
            }
            const auto pause = std::chrono::milliseconds(options.trickleMs);
            response.set_content_provider(
                bytes.size(), "application/octet-stream",
                [bytes, pause](size_t offset, size_t, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(pause);
                    return sink.write(bytes.data() + offset, 1);
                });
            return;
        }
        // --truncate reaches the file body through the cut flag.
        setBody(options, response, std::move(bytes), "application/octet-stream", options.truncate);
    };
    server.Get(R"(/files/(.+))", guarded(serveFile));

    const int requestedPort = parser.value("port").toInt();
    int port = requestedPort;
    // Port 0 lets bind_to_any_port pick a free port and return it, or a value of 0 or less on
    // failure; a fixed port that cannot be bound is turned into -1 so both failures meet the same
    // check.
    if (requestedPort == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", requestedPort)) {
        port = -1;
    }
    if (port <= 0) {
        std::fprintf(stderr, "fw-service: cannot listen on 127.0.0.1:%d\n", requestedPort);
        return 1;
    }
    baseUrl = (tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port);
    // The base address is the first line on stdout, flushed at once, so a test can read it before
    // sending requests.
    std::printf("%s\n", baseUrl.c_str());
    std::fflush(stdout);

    // The lambdas capture nothing, so they convert to plain function pointers; stop makes
    // listen_after_bind return, and main then exits with 0.
    std::signal(SIGTERM, [](int) {
        if (runningServer)
            runningServer->stop();
    });
    std::signal(SIGINT, [](int) {
        if (runningServer)
            runningServer->stop();
    });
    // Blocks until stopped, serving requests on the library's worker threads.
    server.listen_after_bind();
    return 0;
}

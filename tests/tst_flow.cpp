/*
 * Tests the upgrade's decisions as data tables, each row fed straight to one function of
 * UpgradePolicy, FirmwareSignature or TrustedKeys. It then runs UpgradeFlow end to end, over a
 * FlightControllerLink to the simulator and a TKDownloadFiles client to the local firmware
 * service. The table tests share small builders: imageFile makes a header announcing one size
 * followed by another count of bytes, controllerOf fills a ControllerIdentity, and loaded turns
 * bytes into a FirmwareImage. The signature and key tests make real keys with the minisign tool
 * and skip when it is missing. The flow tests record the flow's signals as words in order and
 * compare the whole sequence.
 */
#include "fcsimprocess.h"
#include "firmwaresignature.h"
#include "firmwareimage.h"
#include "flightcontrollerlink.h"
#include "fwserviceprocess.h"
#include "minisignkeys.h"
#include "restartcheck.h"
#include "testimage.h"
#include "tkdownloadfiles.h"
#include "trustedkeys.h"
#include "upgradeflow.h"
#include "upgradepolicy.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace UpgradePolicy;

// The policy's enums are QTest column types read with QFETCH, which needs them declared as
// metatypes.
Q_DECLARE_METATYPE(ImageFault)
Q_DECLARE_METATYPE(Fit)
Q_DECLARE_METATYPE(RestartVerdict)
Q_DECLARE_METATYPE(ReportDecision)
Q_DECLARE_METATYPE(ReportReply)
Q_DECLARE_METATYPE(ImageSource)
Q_DECLARE_METATYPE(FirmwareSignature::Verdict)

namespace {

// A header announcing `announced` bytes, followed by `present` bytes.
QByteArray imageFile(qint32 announced, int present, quint8 type = 23, quint8 major = 2,
                     quint8 minor = 5, quint8 patch = 1)
{
    // The announced size, type and version are set, and fileBytes fixes the total length at header
    // plus present. So imageFile(1000, 999) is one byte short, and imageFile(1000, 1100) carries
    // 100 bytes beyond the data.
    return TestImage(announced)
        .type(type)
        .version(major, minor, patch)
        .fileBytes(TestImage::HeaderSize + present)
        .bytes();
}

// By default the version is 0 and the identifier is "0011". The fit table passes type 0 for a
// controller that did not say its type.
ControllerIdentity controllerOf(quint8 type, quint32 version = 0, const QString& id = "0011")
{
    ControllerIdentity c;
    c.type = type;
    c.version = version;
    c.id = id;
    return c;
}

FirmwareImage loaded(const QByteArray& file)
{
    FirmwareImage image;
    image.load(file);
    return image;
}

} // namespace

// The decisions about an upgrade, as tables; then the order in which a real upgrade on a
// simulated controller and the local service takes them.
class TestFlow : public QObject
{
    Q_OBJECT

private slots:
    void wholeImage_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<ImageFault>("fault");
        constexpr int largest = kMaxPaddedImageSize - 1; // still fits once padded
        // Both ends of the size range are covered: one data byte and the largest size pass, and
        // one beyond the largest is TooLarge.
        QTest::addRow("whole") << imageFile(1000, 1000) << ImageFault::None;
        QTest::addRow("one-byte") << imageFile(1, 1) << ImageFault::None;
        QTest::addRow("largest") << imageFile(largest, largest) << ImageFault::None;
        QTest::addRow("header-only-no-data") << imageFile(0, 0) << ImageFault::NoData;
        QTest::addRow("no-data-but-bytes") << imageFile(0, 100) << ImageFault::NoData;
        QTest::addRow("shorter-than-header") << QByteArray(47, 'x') << ImageFault::TooShort;
        // The announced size decides, whatever follows: -5 is NegativeSize, and 0 is NoData even
        // with 100 bytes after the header.
        QTest::addRow("negative-size") << imageFile(-5, 100) << ImageFault::NegativeSize;
        QTest::addRow("cut-short") << imageFile(1000, 999) << ImageFault::Incomplete;
        QTest::addRow("bytes-behind-the-data")
            << imageFile(1000, 1100) << ImageFault::TrailingBytes;
        QTest::addRow("too-large") << imageFile(largest + 1, largest + 1) << ImageFault::TooLarge;
    }

    // A file and a download pass the same checks: the one function both go through.
    void wholeImage()
    {
        QFETCH(QByteArray, file);
        QFETCH(ImageFault, fault);
        // Every row goes through checkImage. Only a passing check leaves a nonzero fileType in
        // check.image, so a failed check carries no usable image.
        const ImageCheck check = checkImage(file);
        QCOMPARE(check.fault, fault);
        QCOMPARE(check.ok(), fault == ImageFault::None);
        QCOMPARE(check.image.fileType != 0, fault == ImageFault::None);
        // Only the trailing-bytes row checks the counts, 1000 announced against 1100 present, as
        // imageFile(1000, 1100) built them.
        if (fault == ImageFault::TrailingBytes) {
            QCOMPARE(check.announced, 1000);
            QCOMPARE(check.present, 1100);
        }
    }

    void imageFitsController_data()
    {
        QTest::addColumn<int>("imageType");
        QTest::addColumn<int>("requested");  // -1: a file, nothing asked for
        QTest::addColumn<int>("controller"); // 0: did not say
        QTest::addColumn<int>("chosenFamily");
        QTest::addColumn<bool>("recovering");
        QTest::addColumn<Fit>("fit");
        // Same type, asked for or not, fits. An image of a type other than asked is NotRequested.
        // A change between the airframe types named in the rows needs a yes. Another board or an
        // unknown controller type is OtherBoard, and an image type not known at all is
        // UnknownType.
        QTest::addRow("own-type") << 23 << -1 << 23 << 0 << false << Fit::Fits;
        QTest::addRow("own-type-as-asked") << 24 << 24 << 24 << 0 << false << Fit::Fits;
        QTest::addRow("helicopter-own-type") << 26 << -1 << 26 << 0 << false << Fit::Fits;
        QTest::addRow("zq1-helicopter-own-type") << 21 << 21 << 21 << 0 << false << Fit::Fits;
        QTest::addRow("service-file-of-another-type")
            << 24 << 23 << 23 << 0 << false << Fit::NotRequested;
        QTest::addRow("asked-for-another-board")
            << 10 << 24 << 23 << 0 << false << Fit::NotRequested;
        QTest::addRow("multirotor-to-fixed-wing")
            << 24 << -1 << 23 << 0 << false << Fit::ChangeOfType;
        QTest::addRow("quadplane-to-multirotor")
            << 23 << -1 << 25 << 0 << false << Fit::ChangeOfType;
        QTest::addRow("helicopter-to-multirotor")
            << 23 << -1 << 26 << 0 << false << Fit::ChangeOfType;
        QTest::addRow("asked-for-another-airframe")
            << 24 << 24 << 23 << 0 << false << Fit::ChangeOfType;
        QTest::addRow("multirotor-to-helicopter")
            << 26 << -1 << 23 << 0 << false << Fit::ChangeOfType;
        QTest::addRow("helicopter-of-another-board")
            << 21 << -1 << 23 << 0 << false << Fit::OtherBoard;
        QTest::addRow("other-board") << 10 << -1 << 23 << 0 << false << Fit::OtherBoard;
        QTest::addRow("controller-of-unknown-type")
            << 23 << -1 << 12 << 0 << false << Fit::OtherBoard;
        QTest::addRow("image-of-unknown-type") << 12 << -1 << 23 << 0 << false << Fit::UnknownType;
        // A controller that did not say its type (0) gives UnknownController when recovering or
        // when a family was chosen by hand, and NotIdentified otherwise. An unknown image type
        // stays UnknownType even while recovering.
        QTest::addRow("recovering") << 24 << -1 << 0 << 0 << true << Fit::UnknownController;
        QTest::addRow("recovering-asked-type")
            << 24 << 24 << 0 << 0 << true << Fit::UnknownController;
        QTest::addRow("recovering-unknown-image-type")
            << 12 << -1 << 0 << 0 << true << Fit::UnknownType;
        QTest::addRow("not-identified") << 24 << -1 << 0 << 0 << false << Fit::NotIdentified;
        QTest::addRow("chosen-by-hand") << 24 << 24 << 0 << 244 << false << Fit::UnknownController;
        QTest::addRow("chosen-by-hand-other-board")
            << 10 << -1 << 0 << 244 << false << Fit::OtherBoard;
        QTest::addRow("pv-family") << 32 << 32 << 32 << 0 << false << Fit::Fits;
    }

    void imageFitsController()
    {
        QFETCH(int, imageType);
        QFETCH(int, requested);
        QFETCH(int, controller);
        QFETCH(int, chosenFamily);
        QFETCH(bool, recovering);
        QFETCH(Fit, fit);
        // Columns are ints so rows read as numbers. They are narrowed to quint8 for the call,
        // while requested goes through as an int so that -1 keeps meaning nothing asked for.
        const Fit got =
            UpgradePolicy::fit(quint8(imageType), requested, controllerOf(quint8(controller)),
                               quint8(chosenFamily), recovering);
        QCOMPARE(got, fit);
        // The two predicates split the outcomes. Four refuse outright, ChangeOfType and
        // UnknownController need an explicit yes, and Fits needs neither.
        QCOMPARE(isRefused(got), fit == Fit::NotRequested || fit == Fit::OtherBoard ||
                                     fit == Fit::UnknownType || fit == Fit::NotIdentified);
        QCOMPARE(needsExplicitYes(got), fit == Fit::ChangeOfType || fit == Fit::UnknownController);
    }

    void confirmation_data()
    {
        QTest::addColumn<QString>("controllerVersion"); // empty: did not say
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("downgrade");
        QTest::addColumn<bool>("noIdentifier");
        QTest::addColumn<bool>("alreadyRuns");
        // The image is always 2.5.1, so the controller's version picks the case. 2.6.0 is a
        // downgrade; 2.5.1 is no downgrade but already runs. 1.255.255 is older, because the major
        // number weighs first.
        QTest::addRow("upgrade") << "2.1.0"
                                 << "0011" << false << false << false;
        QTest::addRow("same-version-is-no-downgrade") << "2.5.1"
                                                      << "0011" << false << false << true;
        QTest::addRow("downgrade") << "2.6.0"
                                   << "0011" << true << false << false;
        QTest::addRow("major-outweighs-patch") << "1.255.255"
                                               << "0011" << false << false << false;
        QTest::addRow("no-identifier") << "2.1.0"
                                       << "" << false << true << false;
        QTest::addRow("in-bootloader") << ""
                                       << "" << false << false << false;
    }

    void confirmation()
    {
        QFETCH(QString, controllerVersion);
        QFETCH(QString, id);
        QFETCH(bool, downgrade);
        QFETCH(bool, noIdentifier);
        QFETCH(bool, alreadyRuns);
        const FirmwareImage image = loaded(imageFile(1000, 1000, 23, 2, 5, 1));
        ControllerIdentity controller;
        // An empty version leaves a default ControllerIdentity, which must come back as
        // unknownController.
        if (!controllerVersion.isEmpty()) {
            const QStringList v = controllerVersion.split('.');
            controller =
                controllerOf(23,
                             FirmwareImage::versionNumber(
                                 quint8(v[0].toInt()), quint8(v[1].toInt()), quint8(v[2].toInt())),
                             id);
        }
        // The fit is taken with recovering set and passed on. Every row expects toType 23, the
        // image's type.
        const Fit f = fit(23, -1, controller, 0, true);
        const Confirmation c = confirmationFor(image, controller, f);
        QCOMPARE(c.downgrade, downgrade);
        QCOMPARE(c.noIdentifier, noIdentifier);
        QCOMPARE(c.unknownController, controllerVersion.isEmpty());
        QCOMPARE(c.toType, quint8(23));
        QCOMPARE(UpgradePolicy::alreadyRuns(image, controller), alreadyRuns);
    }

    void restartVerdicts_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("runningType");
        QTest::addColumn<QString>("runningVersion");
        QTest::addColumn<QString>("writtenId");
        QTest::addColumn<QString>("answeredId");
        QTest::addColumn<RestartVerdict>("verdict");
        const QString id = "00112233445566778899aabbccddeeff";
        // The written image is type 23, version 2.5.1. A restart counts as Running only on that
        // type and version and with a matching identifier; an empty written identifier accepts any
        // answer. An identifier missing only after the restart means another controller.
        QTest::addRow("runs-the-image")
            << true << true << 23 << "2.5.1" << id << id << RestartVerdict::Running;
        QTest::addRow("named-only-now") << true << true << 23 << "2.5.1"
                                        << "" << id << RestartVerdict::Running;
        QTest::addRow("nameless-before-and-after") << true << true << 23 << "2.5.1"
                                                   << ""
                                                   << "" << RestartVerdict::Running;
        QTest::addRow("old-version")
            << true << true << 23 << "1.0.0" << id << id << RestartVerdict::OtherFirmware;
        QTest::addRow("other-type-same-version")
            << true << true << 24 << "2.5.1" << id << id << RestartVerdict::OtherFirmware;
        QTest::addRow("another-controller-in-its-place")
            << true << true << 23 << "2.5.1" << id << "ffeeddccbbaa99887766554433221100"
            << RestartVerdict::OtherController;
        QTest::addRow("no-identifier-after-the-restart")
            << true << true << 23 << "2.5.1" << id << "" << RestartVerdict::OtherController;
        // A check that got no answer gives NotConfirmed; no check at all gives NotChecked.
        QTest::addRow("never-came-back")
            << true << false << 0 << "" << id << "" << RestartVerdict::NotConfirmed;
        QTest::addRow("not-asked")
            << false << false << 0 << "" << id << "" << RestartVerdict::NotChecked;
    }

    void restartVerdicts()
    {
        QFETCH(bool, checked);
        QFETCH(bool, answered);
        QFETCH(int, runningType);
        QFETCH(QString, runningVersion);
        QFETCH(QString, writtenId);
        QFETCH(QString, answeredId);
        QFETCH(RestartVerdict, verdict);
        const FirmwareImage image = loaded(imageFile(1000, 1000, 23, 2, 5, 1));
        QCOMPARE(restartVerdict(checked, answered, quint8(runningType), runningVersion, image,
                                writtenId, answeredId),
                 verdict);
    }

    void reportDecisions_data()
    {
        QTest::addColumn<ImageSource>("source");
        QTest::addColumn<RestartVerdict>("verdict");
        QTest::addColumn<bool>("haveId");
        QTest::addColumn<ReportDecision>("decision");
        const auto service = ImageSource::Service;
        // Only a service image seen running with an identifier is reported at once. A local file
        // asks the operator, and any verdict other than Running leads to no report.
        QTest::addRow("service-running")
            << service << RestartVerdict::Running << true << ReportDecision::Report;
        QTest::addRow("local-file-running") << ImageSource::LocalFile << RestartVerdict::Running
                                            << true << ReportDecision::AskOperator;
        QTest::addRow("running-without-identifier")
            << service << RestartVerdict::Running << false << ReportDecision::NoIdentifier;
        QTest::addRow("other-firmware")
            << service << RestartVerdict::OtherFirmware << true << ReportDecision::NotRunning;
        QTest::addRow("stayed-in-bootloader")
            << service << RestartVerdict::NotConfirmed << true << ReportDecision::NotChecked;
        QTest::addRow("not-checked")
            << service << RestartVerdict::NotChecked << true << ReportDecision::NotChecked;
    }

    void reportDecisions()
    {
        QFETCH(ImageSource, source);
        QFETCH(RestartVerdict, verdict);
        QFETCH(bool, haveId);
        QFETCH(ReportDecision, decision);
        QCOMPARE(reportDecision(source, verdict, haveId), decision);
    }

    void reportReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<ReportReply>("reply");
        QTest::addColumn<int>("member");
        // member is the status member read from the body as a number, or -1 when it is absent or
        // not a number. httpStatus echoes the status passed in.
        QTest::addRow("200") << 200 << QByteArray(R"({"status":200})") << ReportReply::Accepted
                             << 200;
        QTest::addRow("201") << 201 << QByteArray(R"({"status":200,"data":{}})")
                             << ReportReply::Accepted << 200;
        // Acceptance needs a 2xx status and a JSON object whose status member is the number 200.
        // An empty body, HTML or an array is NotJson, and the text "200" is not taken.
        QTest::addRow("204-no-body") << 204 << QByteArray() << ReportReply::NotJson << -1;
        QTest::addRow("200-status-500")
            << 200 << QByteArray(R"({"status":500})") << ReportReply::StatusMember << 500;
        QTest::addRow("200-status-missing")
            << 200 << QByteArray(R"({"data":{}})") << ReportReply::StatusMember << -1;
        QTest::addRow("200-status-as-text")
            << 200 << QByteArray(R"({"status":"200"})") << ReportReply::StatusMember << -1;
        QTest::addRow("200-html") << 200 << QByteArray("<html>ok</html>") << ReportReply::NotJson
                                  << -1;
        QTest::addRow("200-json-array") << 200 << QByteArray("[200]") << ReportReply::NotJson << -1;
        // Redirects and 500 fail on the HTTP status even with an accepting body, whose member is
        // then not read (-1).
        for (int redirect : {301, 302, 307, 308})
            QTest::addRow("%d-not-followed", redirect)
                << redirect << QByteArray(R"({"status":200})") << ReportReply::HttpStatus << -1;
        QTest::addRow("500") << 500 << QByteArray(R"({"status":200})") << ReportReply::HttpStatus
                             << -1;
    }

    void reportReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(ReportReply, reply);
        QFETCH(int, member);
        const ReportJudgement judgement = judgeReportReply(status, body);
        QCOMPARE(judgement.reply, reply);
        QCOMPARE(judgement.httpStatus, status);
        QCOMPARE(judgement.statusMember, member);
    }

    // Questions come at the progress given; each answer is y (go on) or n (give up). The last
    // column tells whether a give-up came from the whole write rather than one frame.
    void retryBudget_data()
    {
        QTest::addColumn<int>("rounds");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QVector<int>>("progress");
        QTest::addColumn<QString>("answers");
        QTest::addColumn<bool>("overall");
        // Three rounds at one place give three yes, then no.
        QTest::addRow("one-frame-keeps-failing") << 3 << 158 << QVector<int>{7, 7, 7, 7} << "yyyn"
                                                 << false;
        // A lossy line: one question at each of four frames, where counting over the whole
        // write gave up at the fourth.
        QTest::addRow("moves-on-between-questions")
            << 3 << 158 << QVector<int>{5, 40, 41, 90, 120} << "yyyyy" << false;
        // Moving from 5 to 6 brings a fresh set of three rounds: three yes at 5, three at 6, then
        // no.
        QTest::addRow("rounds-start-again-after-progress")
            << 3 << 158 << QVector<int>{5, 5, 5, 6, 6, 6, 6} << "yyyyyyn" << false;
        // With no rounds, the first question already gets no.
        QTest::addRow("no-rounds") << 0 << 158 << QVector<int>{0} << "n" << false;
        // 158 frames allow 3 + 5 questions over the write.
        QTest::addRow("whole-write-bound")
            << 3 << 158 << QVector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9} << "yyyyyyyyn" << true;
        // The same nine questions at nine places stay within the whole-write bound once the write
        // has 1600 frames, so none is refused and overall stays false.
        QTest::addRow("larger-image-allows-more")
            << 3 << 1600 << QVector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9} << "yyyyyyyyy" << false;
        // The restart and the key frame are both at progress 0, so with one round the second
        // question there is already no.
        QTest::addRow("restart-and-key-share-a-place")
            << 1 << 158 << QVector<int>{0, 0} << "yn" << false;
    }

    void retryBudget()
    {
        QFETCH(int, rounds);
        QFETCH(int, frames);
        QFETCH(QVector<int>, progress);
        QFETCH(QString, answers);
        QFETCH(bool, overall);
        RetryBudget budget(rounds);
        QString given;
        // Each goOn answer is kept as a letter, so the whole sequence is compared at once.
        // overallSpent then tells whether the last no came from the whole-write bound.
        for (int p : progress)
            given += budget.goOn(p, frames) ? QLatin1Char('y') : QLatin1Char('n');
        QCOMPARE(given, answers);
        QCOMPARE(budget.overallSpent(), overall);
    }

    // A signature made by the real minisign tool, checked as the flow checks it: only the exact
    // image, signed by a trusted key with its comment untouched, passes; without keys nothing
    // is required.
    void signatures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<FirmwareSignature::Verdict>("verdict");
        using V = FirmwareSignature::Verdict;
        // Each kind names one change made after a good signature is created; verify must then
        // return the row's verdict.
        QTest::addRow("good") << "good" << V::Good;
        QTest::addRow("good-legacy-format") << "legacy" << V::Good;
        QTest::addRow("one-byte-changed") << "changed-byte" << V::BadSignature;
        QTest::addRow("another-images-signature") << "other-image" << V::BadSignature;
        QTest::addRow("key-not-trusted") << "other-key" << V::UntrustedKey;
        QTest::addRow("comment-changed") << "comment-changed" << V::BadComment;
        QTest::addRow("missing") << "missing" << V::Missing;
        QTest::addRow("truncated") << "truncated" << V::Malformed;
        QTest::addRow("garbage") << "garbage" << V::Malformed;
        QTest::addRow("html-page") << "html" << V::Malformed;
        QTest::addRow("no-key-configured") << "no-keys" << V::Unchecked;
        // Signed as it is; shown without the terminal's escape sequences.
        QTest::addRow("comment-with-escape-sequences") << "escapes" << V::Good;
    }

    void signatures()
    {
        QFETCH(QString, kind);
        QFETCH(FirmwareSignature::Verdict, verdict);
        if (!MinisignKey::available())
            QSKIP("the minisign tool is not installed");
        QTemporaryDir dir;
        const MinisignKey vendor(dir.path(), "vendor");
        const MinisignKey stranger(dir.path(), "stranger");
        QVERIFY(vendor.isValid() && stranger.isValid());
        QList<SigningKey> keys;
        QString error;
        QFile pub(vendor.publicKeyFile());
        QVERIFY(pub.open(QIODevice::ReadOnly));
        // The vendor's public key file is parsed as a configured file would be, and its id must
        // match the one the minisign helper reports.
        QVERIFY2(FirmwareSignature::parseKeys(pub.readAll(), "vendor.pub", &keys, &error),
                 qPrintable(error));
        QCOMPARE(keys.first().idText(), vendor.id());

        QByteArray image = imageFile(3000, 3000);
        const QString comment = "HIL multirotor 2.5.1, release";
        const QString signedComment =
            kind == "escapes" ? QStringLiteral("\x1b]0;owned\x07HIL\x1b[31m multirotor 2.5.1, "
                                               "release")
                              : comment;
        // Signs the untouched image with the comment as it stands, which holds terminal escape
        // sequences in the escapes row; the legacy row asks for the helper's legacy form.
        QByteArray signature = vendor.signature(image, signedComment, kind == "legacy");
        QVERIFY(!signature.isEmpty());
        bool present = true;
        // changed-byte flips one image bit after signing. comment-changed edits the comment text
        // inside the signature, and truncated cuts the signature's last 40 bytes.
        if (kind == "changed-byte")
            image[1000] = char(image[1000] ^ 1);
        else if (kind == "other-image")
            signature = vendor.signature(imageFile(3000, 3000, 23, 2, 5, 2), comment);
        else if (kind == "other-key")
            signature = stranger.signature(image, comment);
        else if (kind == "comment-changed")
            signature.replace("release", "release, tested");
        else if (kind == "missing")
            present = false;
        else if (kind == "truncated")
            signature.chop(40);
        else if (kind == "garbage")
            signature = QByteArray(200, 'x');
        else if (kind == "html")
            signature = "<html><body>Not found</body></html>\n";
        else if (kind == "no-keys")
            keys.clear();

        // present false stands for no signature file at all, apart from an empty or broken one.
        const FirmwareSignature::Check check =
            FirmwareSignature::verify(image, present, signature, keys);
        QCOMPARE(check.verdict, verdict);
        if (verdict == FirmwareSignature::Verdict::Good) {
            QCOMPARE(check.keyId, vendor.id());
            // In the escapes row the reported comment loses the escape and bell characters, while
            // the rest of each sequence, such as "]0;owned" and "[31m", stays.
            QCOMPARE(check.trustedComment,
                     kind == "escapes" ? QStringLiteral("]0;ownedHIL[31m multirotor 2.5.1, release")
                                       : comment);
        }
        // An untrusted key still reports its own id, so the stranger's id must come back.
        if (verdict == FirmwareSignature::Verdict::UntrustedKey)
            QCOMPARE(check.keyId, stranger.id());
    }

    // Where the trusted keys come from: all sources count; a file named that cannot be used is
    // an error that trusts nothing; the system file left empty by the package adds nothing.
    void trustedKeys_data()
    {
        QTest::addColumn<QString>("system");      // contents, or "absent"
        QTest::addColumn<QString>("environment"); // "vendor", "broken", or empty
        QTest::addColumn<QString>("commandLine"); // "vendor", "stranger", "missing", or empty
        QTest::addColumn<int>("keys");
        QTest::addColumn<QString>("error");
        QTest::addRow("none") << "absent" << "" << "" << 0 << "";
        QTest::addRow("package-default-empty")
            << "# Public keys (minisign) trusted to sign firmware.\n" << "" << "" << 0 << "";
        QTest::addRow("command-line") << "absent" << "" << "vendor" << 1 << "";
        QTest::addRow("environment-and-command-line") << "absent" << "vendor" << "stranger" << 2
                                                      << "";
        QTest::addRow("system-file") << "vendor" << "" << "" << 1 << "";
        QTest::addRow("system-file-broken") << "not a key\n" << "" << "" << 0
                                            << "line 1: not a minisign public key";
        QTest::addRow("environment-names-a-broken-file")
            << "absent" << "broken" << "" << 0 << "holds no minisign public key";
        QTest::addRow("command-line-names-no-file")
            << "absent" << "" << "missing" << 0 << "does not exist";
    }

    void trustedKeys()
    {
        QFETCH(QString, system);
        QFETCH(QString, environment);
        QFETCH(QString, commandLine);
        QFETCH(int, keys);
        QFETCH(QString, error);
        if (!MinisignKey::available())
            QSKIP("the minisign tool is not installed");
        QTemporaryDir dir;
        const MinisignKey vendor(dir.path(), "vendor");
        const MinisignKey stranger(dir.path(), "stranger");
        // Maps a row's word to a path: a real public key, a file holding only a comment line, a
        // path that does not exist, or an empty string for no source.
        auto fileOf = [&](const QString& which) {
            if (which == "vendor")
                return vendor.publicKeyFile();
            if (which == "stranger")
                return stranger.publicKeyFile();
            if (which == "broken") {
                QFile broken(dir.filePath("broken.pub"));
                broken.open(QIODevice::WriteOnly);
                broken.write("# nothing here\n");
                return broken.fileName();
            }
            return which.isEmpty() ? QString() : dir.filePath("no-such.pub");
        };
        QString systemPath = dir.filePath("system.pub");
        // An absent system file is named but never created. The vendor's key file is used as it
        // stands, and other contents are written to a new file.
        if (system == "absent") {
            systemPath = dir.filePath("absent.pub");
        } else if (system == "vendor") {
            systemPath = vendor.publicKeyFile();
        } else {
            QFile file(systemPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(system.toUtf8());
        }
        // The variable is saved and put back around load, so later rows do not see this row's
        // path.
        const QByteArray saved = qgetenv(TrustedKeys::kVariable);
        qputenv(TrustedKeys::kVariable, fileOf(environment).toLocal8Bit());
        // The command-line file and the system path go in as arguments; the environment's file
        // comes from the variable set above. Keys from all sources add up, so environment and
        // command line give 2.
        const TrustedKeys trusted = TrustedKeys::load(fileOf(commandLine), systemPath);
        qputenv(TrustedKeys::kVariable, saved);
        QCOMPARE(trusted.keys.size(), keys);
        if (error.isEmpty())
            QVERIFY2(trusted.ok(), qPrintable(trusted.error));
        else
            QVERIFY2(trusted.error.contains(error), qPrintable(trusted.error));
    }

    // The road on a real pseudo-terminal: the report follows the restart check that saw the
    // image running, and goes out once; a controller that does not come back is not reported;
    // a service that offers another type than asked writes nothing.
    void roadOnARealLine_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QStringList>("serviceArgs");
        QTest::addColumn<int>("servedType");
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("reports"); // version reports the service received
        QTest::addRow("reported-after-the-check")
            << QStringList{} << QStringList{} << 23
            << "identified:23 adopted written checked:running,report report:sent finished:done" << 1;
        QTest::addRow("report-refused-by-status")
            << QStringList{} << QStringList{"--report-status", "500"} << 23
            << "identified:23 adopted written checked:running,report report:failed finished:done"
            << 1;
        QTest::addRow("stays-in-bootloader")
            << QStringList{"--stay-in-bootloader"} << QStringList{} << 23
            << "identified:23 adopted written checked:not-confirmed,no finished:not-confirmed" << 0;
        QTest::addRow("old-firmware-after-restart")
            << QStringList{"--keep-old-firmware"} << QStringList{} << 23
            << "identified:23 adopted written checked:other,no finished:not-running" << 0;
        QTest::addRow("service-offers-another-type")
            << QStringList{} << QStringList{} << 24 << "identified:23 refused:not-requested" << 0;
    }

    void roadOnARealLine()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(QStringList, serviceArgs);
        QFETCH(int, servedType);
        QFETCH(QString, events);
        QFETCH(int, reports);

        QTemporaryDir dir;
        // The catalog lists the file under type 23 whatever servedType is. A served type of 24 is
        // therefore another type than the one asked for.
        const QByteArray image = imageFile(3000, 3000, quint8(servedType), 2, 5, 1);
        FirmwareCatalog catalog(dir.filePath("catalog"));
        catalog.addFirmware(23, 1, "fw.bin", image, "x", "y");
        FwServiceProcess service(catalog.write(), serviceArgs);
        FcSimProcess sim(QStringList{"--type", "23", "--fw-version", "1.0.0", "--flash-out",
                                     dir.filePath("flash.bin")} +
                         simArgs);
        QVERIFY(!sim.portPath().isEmpty());

        FlightControllerLink link;
        // The link's timings are scaled to a tenth to keep the run short.
        link.setTiming(LinkTiming().scaled(0.1));
        TKDownloadFiles client;
        client.setBaseUrl(QUrl(service.baseUrl()));
        RestartCheck check(&link);
        UpgradeFlow flow(&link, &client, &check);
        UpgradeFlow::Settings settings;
        settings.restartCheckMs = 3000;
        flow.setSettings(settings);
        // The answerer confirms every upgrade and declines to report a local file, so no question
        // halts the flow.
        struct Yes : FlowAnswerer
        {
            bool confirmUpgrade(const Confirmation&) override { return true; }
            bool reportLocalFile() override { return false; }
        } yes;
        flow.setAnswerer(&yes);

        QStringList seen;
        connect(&flow, &UpgradeFlow::identified, [&](const ControllerIdentity& c) {
            seen << QStringLiteral("identified:%1").arg(c.type);
        });
        // The write starts only here, once the fetched image is adopted, so a refused image never
        // starts one.
        connect(&flow, &UpgradeFlow::imageAdopted, [&] {
            seen << "adopted";
            flow.start();
        });
        connect(&flow, &UpgradeFlow::imageRefused, [&](const UpgradeFlow::Refusal& r) {
            seen << (r.fit == Fit::NotRequested ? "refused:not-requested" : "refused");
        });
        connect(&flow, &UpgradeFlow::writeEnded, [&] { seen << "written"; });
        connect(&flow, &UpgradeFlow::restartChecked, [&](RestartVerdict v, ReportDecision d) {
            const char* verdict = v == RestartVerdict::Running         ? "running"
                                  : v == RestartVerdict::NotConfirmed  ? "not-confirmed"
                                  : v == RestartVerdict::OtherFirmware ? "other"
                                                                       : "not-checked";
            // Verdicts other than the three named, OtherController among them, are recorded as
            // not-checked.
            seen << QStringLiteral("checked:%1,%2")
                        .arg(verdict, d == ReportDecision::Report ? "report" : "no");
            // The version report is already on its way when the faces are told.
            QCOMPARE(flow.phase() == UpgradeFlow::Phase::Reporting, d == ReportDecision::Report);
        });
        connect(&flow, &UpgradeFlow::reportEnded, [&](UpgradeFlow::Report r) {
            seen << (r == UpgradeFlow::Report::Sent ? "report:sent" : "report:failed");
        });
        QSignalSpy finished(&flow, &UpgradeFlow::finished);
        connect(&flow, &UpgradeFlow::finished, [&](const UpgradeFlow::Outcome& o) {
            using R = UpgradeFlow::Result;
            seen << QStringLiteral("finished:%1")
                        .arg(o.result == R::Done           ? "done"
                             : o.result == R::NotConfirmed ? "not-confirmed"
                             : o.result == R::NotRunning   ? "not-running"
                                                           : "other");
        });

        QString why;
        QVERIFY2(link.openPort(sim.portPath(), &why), qPrintable(why));
        QSignalSpy identified(&link, &FlightControllerLink::deviceIdReceived);
        // The flow learns the controller's type from the link's device query, so fetching waits
        // until identification arrives.
        link.scheduleDeviceQuery();
        QVERIFY(identified.wait(5000));
        QCOMPARE(flow.controller().type, quint8(23));
        // Fetches with the same two numbers the catalog entry was added under; the rest of the run
        // follows from the signals above.
        flow.fetchFirmware(23, 1);

        // A refusal ends without a finished signal, so the test waits for a second event, then 300
        // ms more to show nothing follows.
        if (events.contains("refused")) {
            QTRY_VERIFY_WITH_TIMEOUT(seen.size() > 1, 5000);
            QTest::qWait(300); // nothing may follow
        } else {
            QVERIFY(finished.wait(30000));
        }
        QCOMPARE(seen.join(' '), events);
        // Reports are counted from the service's editVersion requests, allowing 2 s for one still
        // on its way.
        QTRY_COMPARE_WITH_TIMEOUT(service.requests().filter("editVersion").size(), reports, 2000);
        if (events.contains("refused")) {
            // Not a byte went to the controller, and it was never told to restart.
            QFile flashed(dir.filePath("flash.bin"));
            QVERIFY(!flashed.exists() || flashed.size() == 0);
            QVERIFY(!flow.hasImage());
        }
    }

    // Asking for firmware drops the image chosen before; a file chosen while the download is on
    // its way stays chosen when the download arrives.
    void fileChosenDuringADownloadStays()
    {
        QTemporaryDir dir;
        FirmwareCatalog catalog(dir.filePath("catalog"));
        catalog.addFirmware(23, 1, "fw.bin", imageFile(3000, 3000, 23, 3, 0, 0), "x", "y");
        // The service runs slowed, so the download is still under way when the second local file
        // is offered.
        FwServiceProcess service(catalog.write(), {"--slow", "300"});
        FlightControllerLink link;
        TKDownloadFiles client;
        client.setBaseUrl(QUrl(service.baseUrl()));
        RestartCheck check(&link);
        UpgradeFlow flow(&link, &client, &check);
        UpgradeFlow::Settings settings;
        settings.recover = true; // no controller to ask: any known type may be offered
        flow.setSettings(settings);
        QSignalSpy arrived(&client, &TKDownloadFiles::sigFilesDownloaded);
        // A file is chosen first so the fetch below has something to drop.
        QVERIFY(flow.offerLocalFile(imageFile(1000, 1000, 23, 1, 0, 0), "old.bin"));
        // Asking for firmware drops what was chosen before: nothing is left to write meanwhile.
        flow.fetchFirmware(23, 1);
        QVERIFY(!flow.hasImage());
        QVERIFY(!flow.start());
        // This file is offered while the download is on its way, and its arrival must not replace
        // it.
        QVERIFY(flow.offerLocalFile(imageFile(1000, 1000, 23, 2, 0, 0), "local.bin"));
        QVERIFY(arrived.wait(5000));
        QCOMPARE(flow.imageSource(), ImageSource::LocalFile);
        // Version 2.0.0 is the local file's, not the catalog's 3.0.0.
        QCOMPARE(flow.image().versionText(), QString("2.0.0"));
    }
};

QTEST_GUILESS_MAIN(TestFlow)
#include "tst_flow.moc"

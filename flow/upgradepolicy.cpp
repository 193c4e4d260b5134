/*
 * Implements the upgrade rules as plain functions: checkImage reads a file as it would be written
 * and names why it is not whole; fit, isRefused, needsExplicitYes and confirmationFor decide
 * whether an image may go to a controller and what must be asked first; restartVerdict and
 * reportDecision turn the restart check into whether to report; judgeReportReply reads the
 * service's answer. Only RetryBudget keeps state, its question counters, so the others can be
 * called in any order.
 */
#include "upgradepolicy.h"

#include "firmwaretypes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

namespace UpgradePolicy {

ImageCheck checkImage(const QByteArray& file)
{
    ImageCheck check;
    // Never negative: a file shorter than the header counts 0 bytes present.
    check.present = qMax<qint64>(0, file.size() - ImageHeader::Size);
    // The size is read only when the whole header is there, so a short file is never read past its
    // end; otherwise announced stays 0.
    if (file.size() >= ImageHeader::Size)
        check.announced = qFromLittleEndian<qint32>(file.constData() + ImageHeader::DataSizeOffset);
    if (!check.image.load(file, &check.detail)) {
        // The fault is named from the sizes, in this order; data that fits but still fails to load
        // is reported as TooLarge, and the reader's detail is kept.
        if (file.size() < ImageHeader::Size)
            check.fault = ImageFault::TooShort;
        else if (check.announced < 0)
            check.fault = ImageFault::NegativeSize;
        else if (check.announced > check.present)
            check.fault = ImageFault::Incomplete;
        else
            check.fault = ImageFault::TooLarge;
        return check;
    }
    check.detail.clear();
    // A loaded image can still be refused: announced 100 with 120 bytes present gives
    // TrailingBytes.
    if (check.announced == 0)
        check.fault = ImageFault::NoData;
    else if (check.present > check.announced)
        check.fault = ImageFault::TrailingBytes;
    // A faulty check never carries an image, so a caller cannot write one by mistake.
    if (!check.ok())
        check.image.clear();
    return check;
}

namespace {

// Whether `type` is an airframe of the board `family` (helicopters among them, which the
// family's list of choices leaves out).
bool boardTakes(quint8 family, quint8 type)
{
    const FirmwareTypeInfo* info = findFirmwareType(type);
    return info && info->family == family;
}

} // namespace

Fit fit(quint8 imageType, int requestedType, const ControllerIdentity& controller,
        quint8 chosenFamily, bool recovering)
{
    // An unknown type comes first, then a mismatch with the request (skipped for -1), and only
    // then the controller.
    if (!findFirmwareType(imageType))
        return Fit::UnknownType;
    if (requestedType >= 0 && imageType != requestedType)
        return Fit::NotRequested;
    // A known controller: same type Fits, another type of its own board family is ChangeOfType,
    // anything else OtherBoard.
    if (controller.known()) {
        if (imageType == controller.type)
            return Fit::Fits;
        const FirmwareTypeInfo* own = findFirmwareType(controller.type);
        if (own && boardTakes(own->family, imageType))
            return Fit::ChangeOfType;
        return Fit::OtherBoard;
    }
    // Recovery takes any known type before the chosen board is looked at; without it a board
    // chosen by hand is needed.
    if (recovering)
        return Fit::UnknownController;
    if (chosenFamily == 0)
        return Fit::NotIdentified;
    return boardTakes(chosenFamily, imageType) ? Fit::UnknownController : Fit::OtherBoard;
}

bool isRefused(Fit f)
{
    return f == Fit::NotRequested || f == Fit::OtherBoard || f == Fit::UnknownType ||
           f == Fit::NotIdentified;
}

bool needsExplicitYes(Fit f)
{
    return f == Fit::ChangeOfType || f == Fit::UnknownController;
}

Confirmation confirmationFor(const FirmwareImage& image, const ControllerIdentity& controller,
                             Fit f)
{
    Confirmation c;
    c.fromType = controller.type;
    c.toType = quint8(image.fileType);
    c.changeOfType = f == Fit::ChangeOfType;
    c.unknownController = f == Fit::UnknownController;
    // Equal versions count as an upgrade.
    c.downgrade = controller.known() && image.imageVersion < controller.version;
    c.noIdentifier = controller.known() && controller.id.isEmpty();
    return c;
}

bool alreadyRuns(const FirmwareImage& image, const ControllerIdentity& controller)
{
    // An unknown controller never counts as already running the image; type and numeric version
    // must both match.
    return controller.known() && quint8(image.fileType) == controller.type &&
           image.imageVersion == controller.version;
}

RestartVerdict restartVerdict(bool checked, bool answered, quint8 runningType,
                              const QString& runningVersion, const FirmwareImage& image,
                              const QString& writtenId, const QString& answeredId)
{
    if (!checked)
        return RestartVerdict::NotChecked;
    if (!answered)
        return RestartVerdict::NotConfirmed;
    // A controller put in its place while it restarted says nothing about the one written.
    if (!writtenId.isEmpty() && answeredId != writtenId)
        return RestartVerdict::OtherController;
    // The running version is compared as text with the image's version text.
    return runningType == quint8(image.fileType) && runningVersion == image.versionText()
               ? RestartVerdict::Running
               : RestartVerdict::OtherFirmware;
}

ReportDecision reportDecision(ImageSource source, RestartVerdict verdict, bool haveIdentifier)
{
    switch (verdict) {
    case RestartVerdict::Running:
        break;
    case RestartVerdict::OtherFirmware:
        return ReportDecision::NotRunning;
    case RestartVerdict::OtherController:
    case RestartVerdict::NotConfirmed:
    case RestartVerdict::NotChecked:
        return ReportDecision::NotChecked;
    }
    // Only a Running verdict gets this far.
    if (!haveIdentifier)
        return ReportDecision::NoIdentifier;
    return source == ImageSource::Service ? ReportDecision::Report : ReportDecision::AskOperator;
}

ReportJudgement judgeReportReply(int httpStatus, const QByteArray& body)
{
    ReportJudgement judgement;
    judgement.httpStatus = httpStatus;
    // A non-2xx status keeps the default HttpStatus reply.
    if (httpStatus < 200 || httpStatus > 299)
        return judgement;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) {
        judgement.reply = ReportReply::NotJson;
        return judgement;
    }
    const QJsonValue status = document.object().value(QLatin1String("status"));
    // A status that is not a JSON number, such as the string "200", gives -1 and so StatusMember.
    judgement.statusMember = status.isDouble() ? status.toInt() : -1;
    judgement.reply =
        judgement.statusMember == 200 ? ReportReply::Accepted : ReportReply::StatusMember;
    return judgement;
}

int RetryBudget::overallLimit(int frames) const
{
    // With 3 rounds per frame and 100 frames: 3 + (100 + 31) / 32 = 3 + 4 = 7; negative frame
    // counts count as 0.
    return perFrame + (qMax(0, frames) + 31) / 32;
}

bool RetryBudget::goOn(int progress, int frames)
{
    // Moving on resets only the count at this place; the total runs over the whole write.
    if (progress != place) {
        place = progress;
        here = 0;
    }
    ++here;
    ++total;
    // Set only while this place still had rounds left, so it tells which limit refused: with a
    // limit of 7, an eighth question at a fresh place has here 1 and total 8, so spentOverall is
    // true and the write stops.
    spentOverall = here <= perFrame && total > overallLimit(frames);
    return here <= perFrame && !spentOverall;
}

} // namespace UpgradePolicy

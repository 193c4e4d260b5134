#pragma once

#include "firmwareimage.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Where the image to write came from.
enum class ImageSource { None, Service, LocalFile };

// What the controller on the port said about itself.
struct ControllerIdentity
{
    quint8 type = 0; // 0: it did not say (no answer, or it waits in its bootloader)
    quint32 version = 0;
    QString versionText;
    QString id; // 32 hex digits; empty until it came
    // It gave its type and version but never its identifier.
    bool idUnanswered = false;

    bool known() const { return type != 0; }
};

// The decisions about an upgrade, as plain functions: whether an image is whole, whether it may
// go to this controller, what to ask first, what the restart showed and whether it may be
// reported. The window and the command line both follow them; the wording is theirs.
namespace UpgradePolicy {

enum class ImageFault {
    None,
    TooShort,      // not even the header
    NegativeSize,  // the header's data size is negative
    Incomplete,    // fewer bytes than the header announces
    TooLarge,      // more than the bootloader can address
    TrailingBytes, // bytes behind the announced data, which would not be written
    NoData,        // the header announces no data at all
};

struct ImageCheck
{
    ImageFault fault = ImageFault::None;
    qint64 announced = 0; // data size in the header
    qint64 present = 0;   // bytes behind the header
    QString detail;       // the image reader's own reason, where it has one
    FirmwareImage image;  // the adopted image when there is no fault

    bool ok() const { return fault == ImageFault::None; }
};

// Whether `file` is a whole image, read as it would be written.
ImageCheck checkImage(const QByteArray& file);

enum class Fit {
    Fits,              // the type asked for, and the one the controller runs
    ChangeOfType,      // another airframe of the controller's board: only with an explicit yes
    UnknownController, // the controller did not say what it runs: only with an explicit yes
    NotRequested,      // another type than the one asked for
    OtherBoard,        // not a type this controller's board takes
    UnknownType,       // not a firmware type of these controllers at all
    NotIdentified,     // the controller has not said what it is, and nothing stands in for that
};

// Whether an image of `imageType` may go to `controller`. `requestedType` is the type asked for
// (-1: a file, no type asked for). When the controller did not say what it is, `chosenFamily` is
// the board chosen by hand (0: none), and `recovering` says that it waits in its bootloader and
// is written as such.
Fit fit(quint8 imageType, int requestedType, const ControllerIdentity& controller,
        quint8 chosenFamily, bool recovering = false);
bool isRefused(Fit fit);
bool needsExplicitYes(Fit fit);

// What the operator is asked to confirm before the write.
struct Confirmation
{
    bool downgrade = false;         // older than what the controller runs
    bool changeOfType = false;      // from `fromType` to `toType`
    bool unknownController = false; // writes `toType` into a controller that did not say
    bool noIdentifier = false;      // the upgrade cannot be reported
    quint8 fromType = 0;
    quint8 toType = 0;
};
Confirmation confirmationFor(const FirmwareImage& image, const ControllerIdentity& controller,
                             Fit fit);

// Already runs exactly this image: nothing to write.
bool alreadyRuns(const FirmwareImage& image, const ControllerIdentity& controller);

enum class RestartVerdict {
    Running,         // came back running the image's type and version
    OtherFirmware,   // came back running something else
    OtherController, // what answered is not the controller written (another identifier, or none)
    NotConfirmed,    // did not come back within the time
    NotChecked,      // nobody asked
};
// `writtenId` is the identifier the controller gave before the write (empty: none), `answeredId`
// the one given after its restart.
RestartVerdict restartVerdict(bool checked, bool answered, quint8 runningType,
                              const QString& runningVersion, const FirmwareImage& image,
                              const QString& writtenId = QString(),
                              const QString& answeredId = QString());

enum class ReportDecision {
    Report,       // send it
    AskOperator,  // a file from this computer: only when the operator says so
    NotRunning,   // the controller does not run the image
    NotChecked,   // nobody saw it running
    NoIdentifier, // the controller never named itself: the report would land nowhere
};
ReportDecision reportDecision(ImageSource source, RestartVerdict verdict, bool haveIdentifier);

enum class ReportReply {
    Accepted,     // 2xx with a JSON status member of 200
    HttpStatus,   // not a 2xx answer (a redirect that was not followed among them)
    NotJson,      // 2xx, but the body is no JSON object
    StatusMember, // 2xx JSON whose status member is missing or not 200
};
struct ReportJudgement
{
    ReportReply reply = ReportReply::HttpStatus;
    int httpStatus = 0;
    int statusMember = -1; // -1: missing or not a number
};
ReportJudgement judgeReportReply(int httpStatus, const QByteArray& body);

// How long a write that is not watched by an operator keeps asking to go on. A question comes
// after four time-outs or refusals of one frame in a row; each place of the write (the restart
// and the session key, then every frame) gets `roundsPerFrame` questions answered with yes, and
// the count starts again once the write moved on. Over the whole write at most
// roundsPerFrame + ceil(frames / 32) questions are answered with yes: a line that loses four
// frames in a row more often than once in 32 frames ends, however it makes progress.
class RetryBudget
{
public:
    explicit RetryBudget(int roundsPerFrame = 3) : perFrame(roundsPerFrame) {}

    // A question comes with `progress` steps acknowledged so far, in a write of `frames` data
    // frames: true when the write goes on.
    bool goOn(int progress, int frames);

    int roundsPerFrame() const { return perFrame; }
    // Questions at the place of the last one, and over the whole write.
    int roundsHere() const { return here; }
    // The progress at which the last question came; -1 before the first.
    int placeOfLast() const { return place; }
    int questions() const { return total; }
    // The questions the whole write may answer with yes.
    int overallLimit(int frames) const;
    // The last refusal came from the whole write's limit, not from one frame's rounds.
    bool overallSpent() const { return spentOverall; }

private:
    int perFrame;
    int place = -1;
    int here = 0;
    int total = 0;
    bool spentOverall = false;
};

} // namespace UpgradePolicy

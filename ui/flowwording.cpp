/*
 * Turns the upgrade flow's refusals, confirmations and outcomes into the texts the window shows.
 * Each text is looked up by a translation key and filled with arguments. Texts are HTML fragments
 * joined by <br/>, so signature fields and check details are HTML-escaped before insertion.
 * refusal looks at the image's structural fault first, then its fit, then its signature. The other
 * functions each word one decision, and none of them keeps state.
 */
#include "flowwording.h"

#include "firmwaretypes.h"

#include <QCoreApplication>

namespace {

// Shares the main window's translation context, so the window's translations also cover these
// texts.
QString say(const char* key)
{
    return QCoreApplication::translate("TKPutMainWindow", key);
}

QString typeName(quint8 code)
{
    return say(firmwareTypeNameKey(code));
}

const QString kBreak = QStringLiteral("<br/>");

} // namespace

namespace FlowWording {

// Words one cause for each verdict and appends the general signature-required line. KeysUnusable
// returns its text without that line, and a good or unchecked signature gives an empty string.
QString signatureRefusal(const UpgradeFlow::Refusal& r)
{
    using FirmwareSignature::Verdict;
    const QString where = r.signatureLocation.toHtmlEscaped();
    const QString key = r.signature.keyId.toHtmlEscaped();
    QString cause;
    switch (r.signature.verdict) {
    case Verdict::Missing:
        cause = say(QT_TRANSLATE_NOOP("TKPutMainWindow", "image_unsigned")).arg(where);
        break;
    case Verdict::Malformed:
        cause = say(QT_TRANSLATE_NOOP("TKPutMainWindow", "image_signature_malformed"))
                    .arg(where, r.signature.detail.toHtmlEscaped());
        break;
    case Verdict::UntrustedKey:
        cause = say(QT_TRANSLATE_NOOP("TKPutMainWindow", "image_signature_untrusted_key")).arg(key);
        break;
    case Verdict::BadSignature:
        cause = say(QT_TRANSLATE_NOOP("TKPutMainWindow", "image_signature_mismatch")).arg(key);
        break;
    case Verdict::BadComment:
        cause = say(QT_TRANSLATE_NOOP("TKPutMainWindow", "image_signature_comment_changed"))
                    .arg(key);
        break;
    case Verdict::KeysUnusable:
        return say(QT_TRANSLATE_NOOP("TKPutMainWindow", "signing_keys_unusable"))
            .arg(r.signature.detail.toHtmlEscaped());
    case Verdict::Good:
    case Verdict::Unchecked:
        return QString();
    }
    return cause + kBreak + say(QT_TRANSLATE_NOOP("TKPutMainWindow", "signature_required"));
}

// Any verdict other than Good, including a failed one, is worded as unchecked.
QString signatureShown(const FirmwareSignature::Check& check)
{
    if (check.verdict == FirmwareSignature::Verdict::Good)
        return say(QT_TRANSLATE_NOOP("TKPutMainWindow", "signature_good"))
            .arg(check.keyId.toHtmlEscaped(), check.trustedComment.toHtmlEscaped());
    return say(QT_TRANSLATE_NOOP("TKPutMainWindow", "signature_unchecked"));
}

QString refusal(const UpgradeFlow::Refusal& r, const QString& chosenBoard)
{
    using UpgradePolicy::Fit;
    using UpgradePolicy::ImageFault;
    // Image faults come first: any fault other than None returns here, before the fit or the
    // signature is looked at.
    switch (r.fault) {
    case ImageFault::None:
        break;
    // For example, 1000 announced bytes with 1024 present fills in 1000, 1024 and 24 extra bytes.
    case ImageFault::TrailingBytes:
        return say(QT_TRANSLATE_NOOP("TKPutMainWindow", "image_trailing_bytes"))
            .arg(r.check.announced)
            .arg(r.check.present)
            .arg(r.check.present - r.check.announced);
    case ImageFault::NoData:
        return say(QT_TRANSLATE_NOOP("TKPutMainWindow", "image_no_data"));
    default:
        return r.check.detail.toHtmlEscaped();
    }
    // A signature problem is worded only when the fit alone would not refuse. If both fail, the
    // fit's wording below is used.
    if (!UpgradePolicy::isRefused(r.fit) && !r.signature.ok())
        return signatureRefusal(r);
    const QString doesNotFit = say(QT_TRANSLATE_NOOP("TKPutMainWindow", "type_error"));
    switch (r.fit) {
    case Fit::UnknownType:
        return doesNotFit + kBreak +
               say(QT_TRANSLATE_NOOP("TKPutMainWindow", "image_unknown_type")).arg(r.imageType);
    // This case and NotIdentified stand alone, without the type_error line that UnknownType and
    // OtherBoard start with.
    case Fit::NotRequested:
        return say(QT_TRANSLATE_NOOP("TKPutMainWindow", "image_not_requested"))
            .arg(typeName(r.imageType), typeName(quint8(r.requestedType)));
    case Fit::NotIdentified:
        return say(QT_TRANSLATE_NOOP("TKPutMainWindow", "image_controller_unknown"));
    // If the controller reported no type (code 0), the board chosen by hand is named in its place.
    case Fit::OtherBoard:
        return doesNotFit + kBreak +
               say(QT_TRANSLATE_NOOP("TKPutMainWindow", "image_other_board"))
                   .arg(typeName(r.imageType),
                        r.controllerType ? typeName(r.controllerType) : chosenBoard);
    default:
        return doesNotFit;
    }
}

// The main question is picked in this order: unknown controller, then downgrade, then a plain
// upgrade. For a plain upgrade, running 1.2.3 and image 1.3.0 fill the six placeholders as 1, 2,
// 3, 1, 3, 0. The type-change and missing-identifier notes are appended to whichever question was
// picked.
QString confirmation(const UpgradePolicy::Confirmation& c, const FirmwareImage& image, quint8 major,
                     quint8 minor, quint8 patch)
{
    QString text;
    if (c.unknownController)
        text = say(QT_TRANSLATE_NOOP("TKPutMainWindow", "confirm_unknown_controller"))
                   .arg(typeName(c.toType), image.versionText());
    else if (c.downgrade)
        text = say(QT_TRANSLATE_NOOP("TKPutMainWindow", "version_tip"));
    else
        text = say(QT_TRANSLATE_NOOP("TKPutMainWindow", "newversion_tip"))
                   .arg(major)
                   .arg(minor)
                   .arg(patch)
                   .arg(image.versionWord.major)
                   .arg(image.versionWord.minor)
                   .arg(image.versionWord.patch);
    if (c.changeOfType)
        text += kBreak + say(QT_TRANSLATE_NOOP("TKPutMainWindow", "confirm_change_type"))
                             .arg(typeName(c.fromType), typeName(c.toType));
    if (c.noIdentifier)
        text += kBreak + say(QT_TRANSLATE_NOOP("TKPutMainWindow", "confirm_no_identifier"));
    return text;
}

bool confirmationDefaultsToNo(const UpgradePolicy::Confirmation& c)
{
    // Anything beyond a plain upgrade is not done by a stray Enter.
    return c.downgrade || c.changeOfType || c.unknownController || c.noIdentifier;
}

// Three lines: done, the type and version the controller now runs, and that it may be unplugged.
QString completion(const UpgradeFlow::Outcome& outcome)
{
    return say(QT_TRANSLATE_NOOP("TKPutMainWindow", "complete")) + kBreak +
           say(QT_TRANSLATE_NOOP("TKPutMainWindow", "complete_running"))
               .arg(typeName(outcome.runningType), outcome.runningVersion) +
           kBreak + say(QT_TRANSLATE_NOOP("TKPutMainWindow", "complete_unplug"));
}

QString reportFailure(const UpgradeFlow::Outcome& outcome)
{
    // A transport error text, when there is one, wins over the judgement of the reply.
    if (!outcome.reportError.isEmpty())
        return outcome.reportError;
    const UpgradePolicy::ReportJudgement& j = outcome.judgement;
    switch (j.reply) {
    case UpgradePolicy::ReportReply::HttpStatus:
        // A 3xx status such as 302 gets the redirect wording. Any other status is shown as a bare
        // HTTP code.
        if (j.httpStatus >= 300 && j.httpStatus < 400)
            return say(QT_TRANSLATE_NOOP("TKPutMainWindow", "report_redirected")).arg(j.httpStatus);
        return QStringLiteral("HTTP %1").arg(j.httpStatus);
    case UpgradePolicy::ReportReply::NotJson:
        return QStringLiteral("HTTP %1, no JSON").arg(j.httpStatus);
    case UpgradePolicy::ReportReply::StatusMember:
        // A negative status member means the reply had none.
        return j.statusMember < 0 ? QStringLiteral("no status")
                                  : QStringLiteral("status %1").arg(j.statusMember);
    case UpgradePolicy::ReportReply::Accepted:
        break;
    }
    // An accepted report gives an empty string.
    return QString();
}

} // namespace FlowWording

#pragma once

#include "upgradeflow.h"

#include <QString>

// What the upgrade flow says, in the operator's language (the window's translations). The
// window shows these texts; the decisions behind them are the flow's.
namespace FlowWording {

// Why an image was refused. `chosenBoard` names the board chosen by hand, for a controller that
// did not say what it is.
QString refusal(const UpgradeFlow::Refusal& refusal, const QString& chosenBoard);
// Why an image's signature does not let it be written.
QString signatureRefusal(const UpgradeFlow::Refusal& refusal);
// The image's signature for its details: who signed it, or that nothing was checked.
QString signatureShown(const FirmwareSignature::Check& check);
// The upgrade question; `running` is the controller's version now ("major.minor.patch" parts).
QString confirmation(const UpgradePolicy::Confirmation& confirmation, const FirmwareImage& image,
                     quint8 major, quint8 minor, quint8 patch);
// What Enter answers to that question: no, where the write could not be undone by the next one.
bool confirmationDefaultsToNo(const UpgradePolicy::Confirmation& confirmation);
// Done: what the controller runs now, and that it may be unplugged.
QString completion(const UpgradeFlow::Outcome& outcome);
// Why the service did not take the version report.
QString reportFailure(const UpgradeFlow::Outcome& outcome);

} // namespace FlowWording

/*
 * Each setter stores its value before it emits, so a directly connected slot, such as the view's
 * relabel on copiedChanged, already finds the new value when it asks the model during the signal.
 */
#include "popup/PopupModel.h"

namespace zelko {

void PopupModel::setPhase(Phase phase) {
    phase_ = phase;
    emit phaseChanged();
}

void PopupModel::setReading(Reading reading) {
    reading_ = std::move(reading);
    emit readingChanged();
}

void PopupModel::setMessage(std::string message) {
    message_ = std::move(message);
    emit messageChanged();
}

void PopupModel::setShowOriginal(bool show) {
    showOriginal_ = show;
    emit showOriginalChanged();
}

void PopupModel::setCopied(std::string tag) {
    copied_ = std::move(tag);
    emit copiedChanged();
}

void PopupModel::setBodyHeight(std::optional<double> height) {
    bodyHeight_ = height;
    emit bodyHeightChanged();
}

}  // namespace zelko

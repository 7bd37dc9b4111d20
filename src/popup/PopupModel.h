#pragma once
// The observable state of one popup. The window controller writes the phase,
// the reading, the message and the body height; the content view writes the
// two fields the user drives (showOriginal, copied). Every setter announces
// its field, even when the value is unchanged, and views rebuild from the
// model's current values.
#include <QObject>

#include <functional>
#include <optional>
#include <string>

#include "reading/Reading.h"

namespace zelko {

class PopupModel : public QObject {
    Q_OBJECT
public:
    enum class Phase { reading, done, failed };

    PopupModel() = default;

    Phase phase() const { return phase_; }
    const Reading& reading() const { return reading_; }
    const std::string& message() const { return message_; }
    bool showOriginal() const { return showOriginal_; }
    // "en" after the English was copied, "orig" after the originals, else "".
    const std::string& copied() const { return copied_; }
    // Height of the scrolling body in the done phase; none shows everything.
    std::optional<double> bodyHeight() const { return bodyHeight_; }

    void setPhase(Phase phase);
    void setReading(Reading reading);
    void setMessage(std::string message);
    void setShowOriginal(bool show);
    void setCopied(std::string tag);
    void setBodyHeight(std::optional<double> height);

    // Set by the popup that owns the model; they announce nothing. A model
    // without a popup (the preview renderer's) leaves them empty.
    std::function<void()> onResize;  // re-measure and re-place the popup
    std::function<void()> onClose;   // close the popup

signals:
    void phaseChanged();
    void readingChanged();
    void messageChanged();
    void showOriginalChanged();
    void copiedChanged();
    void bodyHeightChanged();

private:
    Phase phase_ = Phase::reading;
    Reading reading_{"text", {}};
    std::string message_;
    bool showOriginal_ = false;
    std::string copied_;
    std::optional<double> bodyHeight_;
};

}  // namespace zelko

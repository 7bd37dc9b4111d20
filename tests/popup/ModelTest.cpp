/*
 * Checks the popup's model on its own, without opening a window. A counter is connected to a fresh
 * model before a test acts, so its tallies cover what that test did and nothing earlier. The
 * setters must store their value and emit their own signal on each call, while the two callbacks
 * are plain members that emit nothing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "popup/PopupModel.h"

namespace zelko {
namespace {

// Counts every announcement of a model, field by field.
struct Announcements {
    // The lambdas capture this object's address, so it must stay where it was built, and the model
    // may emit nothing once it is gone.
    explicit Announcements(PopupModel& model) {
        QObject::connect(&model, &PopupModel::phaseChanged, [this] { ++counts["phase"]; });
        QObject::connect(&model, &PopupModel::readingChanged, [this] { ++counts["reading"]; });
        QObject::connect(&model, &PopupModel::messageChanged, [this] { ++counts["message"]; });
        QObject::connect(&model, &PopupModel::showOriginalChanged, [this] { ++counts["showOriginal"]; });
        QObject::connect(&model, &PopupModel::copiedChanged, [this] { ++counts["copied"]; });
        QObject::connect(&model, &PopupModel::bodyHeightChanged, [this] { ++counts["bodyHeight"]; });
    }
    // Compared with one field's own count, the sum shows that no other signal fired alongside it.
    int total() const {
        int sum = 0;
        for (const auto& [field, count] : counts) sum += count;
        return sum;
    }
    std::map<std::string, int> counts;
};

// A missing body height is nullopt, not zero, and both callbacks start out empty, so code that
// calls them has to test them first.
TEST(PopupModel, StartsReadingWithAnEmptyTextReading) {
    const PopupModel model;
    EXPECT_EQ(model.phase(), PopupModel::Phase::reading);
    EXPECT_EQ(model.reading(), (Reading{"text", {}}));
    EXPECT_EQ(model.message(), "");
    EXPECT_FALSE(model.showOriginal());
    EXPECT_EQ(model.copied(), "");
    EXPECT_EQ(model.bodyHeight(), std::nullopt);
    EXPECT_FALSE(model.onResize);
    EXPECT_FALSE(model.onClose);
}

TEST(PopupModel, EverySetterAnnouncesOnlyItsOwnFieldEvenWhenUnchanged) {
    // Pairs a field's setter with a check of its getter; the field name is also the key under
    // which the counter files its signal.
    struct Case {
        std::string field;
        std::function<void(PopupModel&)> set;
        std::function<bool(const PopupModel&)> holds;
    };
    const std::vector<Case> cases = {
        {"phase", [](PopupModel& m) { m.setPhase(PopupModel::Phase::failed); },
         [](const PopupModel& m) { return m.phase() == PopupModel::Phase::failed; }},
        {"reading", [](PopupModel& m) { m.setReading({"chat", {{"Dana", "", "", false, "א", "A"}}}); },
         [](const PopupModel& m) { return m.reading().isChat() && m.reading().items.size() == 1; }},
        {"message", [](PopupModel& m) { m.setMessage("No text found"); },
         [](const PopupModel& m) { return m.message() == "No text found"; }},
        {"showOriginal", [](PopupModel& m) { m.setShowOriginal(true); },
         [](const PopupModel& m) { return m.showOriginal(); }},
        {"copied", [](PopupModel& m) { m.setCopied("orig"); }, [](const PopupModel& m) { return m.copied() == "orig"; }},
        {"bodyHeight", [](PopupModel& m) { m.setBodyHeight(596.25); },
         [](const PopupModel& m) { return m.bodyHeight() == std::optional<double>(596.25); }},
    };
    for (const Case& row : cases) {
        PopupModel model;
        Announcements heard(model);
        row.set(model);
        // The same value goes in twice. A setter that skipped unchanged values would be counted
        // once here, not twice.
        row.set(model);
        EXPECT_TRUE(row.holds(model)) << row.field;
        EXPECT_EQ(heard.counts[row.field], 2) << row.field;
        // Own count 2 and total 2 together leave no room for a signal of another field.
        EXPECT_EQ(heard.total(), 2) << row.field;
    }
}

TEST(PopupModel, CopyTagsFollowTheLastCopy) {
    PopupModel model;
    Announcements heard(model);
    std::vector<std::string> seen{model.copied()};
    // The repeated "en" matters: copying the same text again must still be announced, so three
    // calls give three signals.
    for (const char* tag : {"en", "en", "orig"}) {
        model.setCopied(tag);
        seen.push_back(model.copied());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"", "en", "en", "orig"}));
    EXPECT_EQ(heard.counts["copied"], 3);
}

TEST(PopupModel, ActionsAreNotAnnounced) {
    PopupModel model;
    Announcements heard(model);
    int resized = 0;
    model.onResize = [&] { ++resized; };
    model.onClose = [] {};
    model.onResize();
    EXPECT_EQ(resized, 1);
    EXPECT_EQ(heard.total(), 0);
}

TEST(PopupModel, BodyHeightCanBeClearedAgain) {
    PopupModel model;
    model.setBodyHeight(100);
    // nullopt takes back the fixed height of 100 and leaves the body without one.
    model.setBodyHeight(std::nullopt);
    EXPECT_EQ(model.bodyHeight(), std::nullopt);
}

}  // namespace
}  // namespace zelko

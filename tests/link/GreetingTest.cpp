// The greeting recogniser on its own: byte sequences as a target may send them.
#include "core/monitor/Greeting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct GreetingCase {
    const char* name;
    std::string bytes;
    std::string actions;  // one letter a byte: '.' nothing, 'E' send ESC, 'C' contact
    THandshakeStep stepAfter;
};

TEST(GreetingStepTest, RecognisesTheGreetingAsASubsequence) {
    const GreetingCase cases[] = {
        {"Plain", "Ok\nq", "..EC", hsWaitAnswer},
        {"CarriageReturnIgnored", "Ok\r\nq", "...EC", hsWaitAnswer},
        {"StrayBytesSkipped", "Oxky\nzq", "....E.C", hsWaitAnswer},
        {"TextBetweenTheSteps", "boot 1.2 Ready Ok?\r\nzzq", "...................E..C", hsWaitAnswer},
        {"NothingBeforeO", "k\nq", "...", hsWaitO},
        {"StopsHalfway", "Ok", "..", hsWaitLineEnd},
        {"NeverMovesBack", "OOkOk\nOq", ".....E.C", hsWaitAnswer},
        {"SecondLineFeedSendsNoSecondEsc", "Ok\n\nq", "..E.C", hsWaitAnswer},
        {"QBeforeTheLineEndIsNoContact", "Okq\nq", "...EC", hsWaitAnswer},
    };
    for (const GreetingCase& c : cases) {
        SCOPED_TRACE(c.name);
        THandshakeStep step = hsWaitO;
        std::string actions;
        for (char b : c.bytes) {
            switch (GreetingStep(step, static_cast<unsigned char>(b))) {
            case GreetingAction::Nothing: actions += '.'; break;
            case GreetingAction::SendEsc: actions += 'E'; break;
            case GreetingAction::Contact: actions += 'C'; break;
            }
        }
        EXPECT_EQ(actions, c.actions);
        EXPECT_EQ(step, c.stepAfter);
    }
}

}  // namespace

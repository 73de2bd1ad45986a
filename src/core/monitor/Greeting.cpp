#include "core/monitor/Greeting.h"

#include "core/bootloader/Wire.h"

GreetingAction GreetingStep(THandshakeStep& step, int b) {
    switch (step) {
    case hsWaitO:
        if (b == Wire::GreetingO) step = hsWaitK;
        break;
    case hsWaitK:
        if (b == Wire::GreetingK) step = hsWaitLineEnd;
        break;
    case hsWaitLineEnd:
        if (b == Wire::GreetingEnd) {
            step = hsWaitAnswer;
            return GreetingAction::SendEsc;
        }
        break;
    case hsWaitAnswer:
        if (b == Wire::GreetingAnswered) return GreetingAction::Contact;
        break;
    }
    return GreetingAction::Nothing;
}

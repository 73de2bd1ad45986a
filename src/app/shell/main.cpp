#include "app/shell/QuorvelApp.h"
#include "base/Exception.h"
#include "platform/Forms.h"

int main(int argc, char** argv) {
    TApplication application;
    try {
        Application->Initialize(argc, argv);
        TQuorvelApp quorvel;
        Application->Run();
    } catch (const Exception& e) {
        Application->ShowException(e);
    }
    return 0;
}

#include "app/help/Help.h"
#include "base/Exception.h"
#include "platform/Forms.h"
#include "app/settings/Unit2.h"
#include "app/shell/Unit1.h"
#include "app/waveform/Unit4.h"

int main(int argc, char** argv) {
    TApplication application;
    try {
        Application->Initialize(argc, argv);
        Application->CreateForm(Form1);
        Application->CreateForm(Form2);
        Application->CreateForm(Form3);
        Application->CreateForm(Form4);
        Application->Run();
    } catch (const Exception& e) {
        Application->ShowException(e);
    }
    return 0;
}

// The least window of the program's own toolkit layer: one form of the main
// window's size with one line of text, shown through the same start as the
// program's. bench/start-up starts it beside Quorvel and xterm, so that what the
// toolkit itself costs the first frame stands apart from what the program adds.
#include "platform/Controls.h"
#include "platform/Forms.h"

namespace {

class BareForm : public TForm {
public:
    BareForm() {
        SetCaption("bare window");
        SetDesignSize(520, 386, true);
        auto* label = Make<TLabel>(this);
        label->SetBounds(8, 8, 300, 20);
        label->SetCaption("A bare window of the toolkit layer");
    }
};

}  // namespace

int main(int argc, char** argv) {
    TApplication application;
    application.Initialize(argc, argv);
    BareForm* form = nullptr;
    application.CreateForm(form);
    application.Run();
    delete form;
    return 0;
}

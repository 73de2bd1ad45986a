// The controls of the waveform window: the image with its drawing canvas, the
// scroll box it lies in, the check list of waves and the save dialog.
//
// The canvas draws on a bitmap of its own (a QImage behind the scenes) as the
// system's graphics functions do: lines are one pixel wide and leave out their end
// point, so that a line continued by LineTo draws each pixel once; a rectangle is
// filled with the brush and outlined with the pen, its right and bottom edges
// outside it. Its pixels can be read back and a bitmap saved as PNG, so the plot
// can be checked without a screen.
#pragma once

#include "platform/Controls.h"
#include "platform/Forms.h"
#include "base/Strings.h"

#include <functional>
#include <memory>

class TCanvas {
public:
    struct TPen {
        TColor Color = clBlack;
    } Pen;
    struct TBrush {
        TColor Color = clWhite;
    } Brush;
    struct TFont {
        TColor Color = clBlack;
    } Font;

    ~TCanvas();
    int Width() const;
    int Height() const;
    void MoveTo(int x, int y);
    // A line in the pen's colour from the pen's place to (x, y), without that end
    // point, which becomes the pen's place.
    void LineTo(int x, int y);
    // Fills from (left, top) up to but not including (right, bottom) with the brush
    // and draws its outline in the pen's colour.
    void Rectangle(int left, int top, int right, int bottom);
    // Text in the font's colour with its top left corner at (x, y), on a box of the
    // brush's colour.
    void TextOut(int x, int y, const AnsiString& text);
    // The size TextOut gives `text`: its width, and the height of a line.
    int TextWidth(const AnsiString& text) const;
    int TextHeight() const;
    // Copies every pixel of `source` with its top left corner at (x, y).
    void Draw(int x, int y, const TCanvas& source);
    // The colour of one pixel; black outside the bitmap.
    TColor Pixel(int x, int y) const;

    // The bitmap behind it, known to the platform only.
    struct Impl;

private:
    friend class TImage;
    friend class TBitmap;
    explicit TCanvas(Impl* impl);
    std::unique_ptr<Impl> impl;
};

using TMouseWheelEvent = std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, int X, int Y)>;

// A picture on a form. It shows nothing until its canvas is first used; the
// canvas is a bitmap of the image's size. When the image is resized after it, the
// bitmap is made anew at the new size, blank, and OnResize is called so that its
// owner draws it again.
class TImage : public TControl {
public:
    explicit TImage(TWinControl* parent);
    ~TImage() override;
    TCanvas& Canvas();
    const TCanvas& Canvas() const { return const_cast<TImage*>(this)->Canvas(); }
    // Whether anything has been drawn on it yet.
    bool HasPicture() const;

    // Mouse events in the image's coordinates; the moves also without a button.
    // The wheel's delta is 120 a notch, positive away from the user.
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseWheelEvent OnMouseWheel;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;

private:
    class Surface;
    void Resized();
    std::unique_ptr<TCanvas> canvas;
};

// A bitmap that is not shown, to compose a picture for a file; it writes text in
// the face of `like`, so that what it adds matches the picture it takes in.
class TBitmap : public TObject {
public:
    TBitmap(int width, int height, const TCanvas& like);
    ~TBitmap() override;
    TCanvas& Canvas() { return *canvas; }
    // Writes the bitmap as PNG, whole or not at all (base/SafeFile.h); false with
    // `error` set to why the file was not written.
    bool SaveToFile(const AnsiString& path, std::string& error) const;

private:
    std::unique_ptr<TCanvas> canvas;
};

// A box whose scroll bars follow what stands in it. Images and check lists made
// with a scroll box as their parent stand in its scrolled area; the anchors of such
// a control refer to the box's edges.
class TScrollBox : public TWinControl {
public:
    explicit TScrollBox(TWinControl* parent);

private:
    friend class TImage;
    friend class TCheckListBox;
    class Box;
    // Where a control made with `parent` stands: the parent itself, or the
    // scrolled area of a scroll box.
    static QWidget* HostFor(TWinControl* parent);
    // Keeps the scrolled area as large as what stands in it.
    static void Follow(TWinControl* parent, TControl& control);
};

// A list of items with a check box each, in columns that fill the list's width top
// to bottom and then left to right; when the items do not fit, the list scrolls
// sideways. A column is never narrower than its widest item.
class TCheckListBox : public TControl {
public:
    explicit TCheckListBox(TWinControl* parent);
    ~TCheckListBox() override;
    // New items come unchecked; the items before a change keep their checks, and a
    // changed text (SetString) keeps its item's check and colour.
    TStrings* Items;
    bool Checked(int index) const;
    // The program's change: OnClick is not called.
    void SetChecked(int index, bool checked);
    void SetColumns(int columns);
    int Columns() const { return columns; }
    void SetItemHeight(int height);
    // The columns' width as shown.
    int ColumnWidth() const;
    // A square of `color` before the item's text, a key to what the item stands
    // for; clNone for none (the room stays, so the texts keep their place).
    void SetItemColor(int index, TColor color);
    TColor ItemColor(int index) const;

    // After a click on an item, and after the user changed a check by the keyboard.
    TNotifyEvent OnClick;

    // A person's left click on the check box of item `index`, which toggles it, or
    // on its text, which does not.
    void ClickCheck(int index);
    void ClickText(int index);

private:
    class List;
    List* list;
    int columns = 0;
    int itemHeight = 13;
};

class TSaveDialog : public TObject {
public:
    AnsiString Filter;  // "Description|pattern|Description|pattern"; empty for all files
    int FilterIndex = 1;  // the file type chosen, from 1
    AnsiString FileName;
    AnsiString Title;
    // Asks the user for a file name; true and FileName and FilterIndex set when one
    // was given. An existing file is not asked about.
    bool Execute();
};

// Set by tests to answer in place of a person.
extern std::function<bool(TSaveDialog& dialog)> SaveDialogHook;

// Width in pixels of `text` in the control's face.
int TextWidth(const TControl& control, const AnsiString& text);

// The controller dialog's controls as CreateGUIControls builds them, and what
// screen readers learn of them: apart from the dialog's layout and its
// handlers, so that a window without USB (the benchmark's floor) can show the
// very same controls.
#include <wx/arrstr.h>
#include <wx/bitmap.h>
#include <wx/image.h>

#include "Accessibility.h"
#include "Layout.h"
#include "Measuring.h"
#include "Placement.h"
#include "Protocol.h"
#include "SterownikDlg.h"

// The picture SterownikDlg_WxStaticBitmap1_XPM, decoded at build time.
#include "SterownikDlg_WxStaticBitmap1_Pixels.h"

namespace {

// What a reader says for the slider's position: the position and the servo
// value the board receives for it, "50 (2250)".
wxString servoValueText(int position)
{
    return wxString::Format(L"%d (%d)", position, protocol::servoValue(position));
}

} // namespace

SterownikDlg::Controls SterownikDlg::createControls(wxWindow* dialog)
{
    Controls c;
    const layout::Geometry& start = layout::kReference;

    c.WxStaticText7 =
        new wxStaticText(dialog, ID_WXSTATICTEXT7, L"Serwomechanizm:", ui::at(start.servoLabel),
                         wxDefaultSize, 0, L"WxStaticText7");
    c.WxStaticText7->SetFont(ui::controlFont(8));

    c.Serwo =
        new wxSlider(dialog, ID_SERWO, 0, 0, 100, ui::at(start.servo), ui::sizeOf(start.servo),
                     wxSL_HORIZONTAL | wxSL_SELRANGE, wxDefaultValidator, L"Serwo");
    c.Serwo->SetRange(0, 100);
    c.Serwo->SetValue(0);
    c.Serwo->SetFont(ui::controlFont(8));

    c.stop = new wxButton(dialog, ID_STOP, L"stop", ui::at(start.stop), ui::sizeOf(start.stop), 0,
                          wxDefaultValidator, L"stop");
    c.stop->SetFont(ui::controlFont(8));

    c.prawo = new wxButton(dialog, ID_PRAWO, L">>", ui::at(start.prawo), ui::sizeOf(start.prawo), 0,
                           wxDefaultValidator, L"prawo");
    c.prawo->SetFont(ui::controlFont(8));

    c.lewo = new wxButton(dialog, ID_LEWO, L"<<", ui::at(start.lewo), ui::sizeOf(start.lewo), 0,
                          wxDefaultValidator, L"lewo");
    c.lewo->SetFont(ui::controlFont(8));

    // The image only lends the picture's pixels to the bitmap, which copies
    // them; the toolkit reads static data and never writes it.
    const wxImage WxStaticBitmap1_IMAGE(
        SterownikDlg_WxStaticBitmap1_WIDTH, SterownikDlg_WxStaticBitmap1_HEIGHT,
        const_cast<unsigned char*>(SterownikDlg_WxStaticBitmap1_RGB),
        const_cast<unsigned char*>(SterownikDlg_WxStaticBitmap1_ALPHA), true);
    wxBitmap WxStaticBitmap1_BITMAP(WxStaticBitmap1_IMAGE);
    c.WxStaticBitmap1 = new wxStaticBitmap(dialog, ID_WXSTATICBITMAP1, WxStaticBitmap1_BITMAP,
                                           ui::at(start.picture), ui::sizeOf(start.picture), 0);
    c.WxStaticBitmap1->Enable(false);
    c.WxStaticBitmap1->SetFont(ui::controlFont(8));

    c.WxStaticText6 = new wxStaticText(dialog, ID_WXSTATICTEXT6, L"tryb pracy:",
                                       ui::at(start.modeLabel), wxDefaultSize, 0, L"WxStaticText6");
    c.WxStaticText6->SetFont(ui::controlFont(8));

    c.WxStaticText5 =
        new wxStaticText(dialog, ID_WXSTATICTEXT5, L"liczba kroków na pełny obrót:",
                         ui::at(start.stepsLabel), wxDefaultSize, 0, L"WxStaticText5");
    c.WxStaticText5->SetFont(ui::controlFont(8));

    c.WxStaticText4 =
        new wxStaticText(dialog, ID_WXSTATICTEXT4, L"rzeczywiste", ui::at(start.actualLabel),
                         wxDefaultSize, 0, L"WxStaticText4");
    c.WxStaticText4->SetFont(ui::controlFont(8));

    c.WxStaticText3 = new wxStaticText(dialog, ID_WXSTATICTEXT3, L"ustawione",
                                       ui::at(start.setLabel), wxDefaultSize, 0, L"WxStaticText3");
    c.WxStaticText3->SetFont(ui::controlFont(8));

    c.WxStaticText2 = new wxStaticText(dialog, ID_WXSTATICTEXT2, L"{", ui::at(start.brace),
                                       wxDefaultSize, 0, L"WxStaticText2");
    c.WxStaticText2->SetFont(ui::controlFont(20));

    c.WxStaticText1 = new wxStaticText(dialog, ID_WXSTATICTEXT1, L"RPM", ui::at(start.rpmLabel),
                                       wxDefaultSize, 0, L"WxStaticText1");
    c.WxStaticText1->SetFont(ui::controlFont(8));

    wxArrayString arrayStringFor_tryb_pracy;
    arrayStringFor_tryb_pracy.Add(L"pełnokrokowy");
    arrayStringFor_tryb_pracy.Add(L"półkrokowy");
    arrayStringFor_tryb_pracy.Add(L"falowy");
    c.tryb_pracy = new wxChoice(dialog, ID_TRYB_PRACY, ui::at(start.mode), ui::sizeOf(start.mode),
                                arrayStringFor_tryb_pracy, 0, wxDefaultValidator, L"tryb_pracy");
    c.tryb_pracy->SetFont(ui::controlFont(8));
    c.tryb_pracy->SetSelection(0);

    c.oblicz_rpm = new wxTextCtrl(dialog, ID_OBLICZ_RPM, L"0", ui::at(start.speed),
                                  ui::sizeOf(start.speed), 0, wxDefaultValidator, L"oblicz_rpm");
    c.oblicz_rpm->SetFont(ui::controlFont(8));

    c.liczba_krokow = new wxSpinCtrl(dialog, ID_LICZBA_KROKOW, L"48", ui::at(start.steps),
                                     ui::sizeOf(start.steps), wxSP_ARROW_KEYS, 0, 100, 48);
    c.liczba_krokow->SetFont(ui::controlFont(8));

    // GTK's spin control reports Enter only with wxTE_PROCESS_ENTER.
    c.rpm = new wxSpinCtrl(dialog, ID_RPM, L"0", ui::at(start.rpm), ui::sizeOf(start.rpm),
                           wxSP_ARROW_KEYS | wxTE_PROCESS_ENTER, 0, 100, 0);
    c.rpm->SetFont(ui::controlFont(8));

    return c;
}

void SterownikDlg::describeControls(wxWindow* dialog, const Controls& c)
{
    // For screen readers: each field is named by the texts beside it (the
    // RPM field and the speed display share "RPM" and have the brace's two
    // words), the motor buttons say what they do, the brace and the picture
    // are decoration.
    ui::describeForReaders(
        dialog, {
                    {c.Serwo, {c.WxStaticText7}, nullptr, ui::Role::Control, servoValueText},
                    {c.stop, {}, L"zatrzymanie silnika"},
                    {c.prawo, {}, L"obrót w prawo"},
                    {c.lewo, {}, L"obrót w lewo"},
                    {c.WxStaticBitmap1, {}, nullptr, ui::Role::Decoration},
                    {c.WxStaticText2, {}, nullptr, ui::Role::Decoration},
                    {c.tryb_pracy, {c.WxStaticText6}},
                    {c.oblicz_rpm, {c.WxStaticText1, c.WxStaticText3}},
                    {c.liczba_krokow, {c.WxStaticText5}},
                    {c.rpm, {c.WxStaticText1, c.WxStaticText4}},
                });
}

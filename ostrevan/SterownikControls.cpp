// The controller dialog's controls as CreateGUIControls builds them, and what
// screen readers learn of them, apart from the layout and the handlers: the
// benchmark's floor, which links no USB, shows the very same controls.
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

void SterownikDlg::createControls(wxWindow* dialog, SterownikDlg* into)
{
    const layout::Geometry& start = layout::kReference;

    ui::keep(into, &SterownikDlg::WxStaticText7,
             ui::label(dialog, ID_WXSTATICTEXT7, L"Serwomechanizm:", start.servoLabel,
                       L"WxStaticText7"));

    auto* Serwo = ui::keep(into, &SterownikDlg::Serwo,
                           new wxSlider(dialog, ID_SERWO, 0, 0, 100, ui::at(start.servo),
                                        ui::sizeOf(start.servo), wxSL_HORIZONTAL | wxSL_SELRANGE,
                                        wxDefaultValidator, L"Serwo"));
    Serwo->SetRange(0, 100);
    Serwo->SetValue(0);
    Serwo->SetFont(ui::controlFont(8));

    ui::keep(into, &SterownikDlg::stop, ui::button(dialog, ID_STOP, L"stop", start.stop, L"stop"));

    ui::keep(into, &SterownikDlg::prawo,
             ui::button(dialog, ID_PRAWO, L">>", start.prawo, L"prawo"));

    ui::keep(into, &SterownikDlg::lewo, ui::button(dialog, ID_LEWO, L"<<", start.lewo, L"lewo"));

    // The image only lends the picture's pixels to the bitmap, which copies
    // them; the toolkit reads static data and never writes it.
    const wxImage WxStaticBitmap1_IMAGE(
        SterownikDlg_WxStaticBitmap1_WIDTH, SterownikDlg_WxStaticBitmap1_HEIGHT,
        const_cast<unsigned char*>(SterownikDlg_WxStaticBitmap1_RGB),
        const_cast<unsigned char*>(SterownikDlg_WxStaticBitmap1_ALPHA), true);
    wxBitmap WxStaticBitmap1_BITMAP(WxStaticBitmap1_IMAGE);
    auto* WxStaticBitmap1 =
        ui::keep(into, &SterownikDlg::WxStaticBitmap1,
                 new wxStaticBitmap(dialog, ID_WXSTATICBITMAP1, WxStaticBitmap1_BITMAP,
                                    ui::at(start.picture), ui::sizeOf(start.picture), 0));
    WxStaticBitmap1->Enable(false);
    WxStaticBitmap1->SetFont(ui::controlFont(8));

    ui::keep(
        into, &SterownikDlg::WxStaticText6,
        ui::label(dialog, ID_WXSTATICTEXT6, L"tryb pracy:", start.modeLabel, L"WxStaticText6"));

    ui::keep(into, &SterownikDlg::WxStaticText5,
             ui::label(dialog, ID_WXSTATICTEXT5, L"liczba kroków na pełny obrót:", start.stepsLabel,
                       L"WxStaticText5"));

    ui::keep(
        into, &SterownikDlg::WxStaticText4,
        ui::label(dialog, ID_WXSTATICTEXT4, L"rzeczywiste", start.actualLabel, L"WxStaticText4"));

    ui::keep(into, &SterownikDlg::WxStaticText3,
             ui::label(dialog, ID_WXSTATICTEXT3, L"ustawione", start.setLabel, L"WxStaticText3"));

    ui::keep(into, &SterownikDlg::WxStaticText2,
             ui::label(dialog, ID_WXSTATICTEXT2, L"{", start.brace, L"WxStaticText2", 20));

    ui::keep(into, &SterownikDlg::WxStaticText1,
             ui::label(dialog, ID_WXSTATICTEXT1, L"RPM", start.rpmLabel, L"WxStaticText1"));

    wxArrayString arrayStringFor_tryb_pracy;
    arrayStringFor_tryb_pracy.Add(L"pełnokrokowy");
    arrayStringFor_tryb_pracy.Add(L"półkrokowy");
    arrayStringFor_tryb_pracy.Add(L"falowy");
    auto* tryb_pracy =
        ui::keep(into, &SterownikDlg::tryb_pracy,
                 new wxChoice(dialog, ID_TRYB_PRACY, ui::at(start.mode), ui::sizeOf(start.mode),
                              arrayStringFor_tryb_pracy, 0, wxDefaultValidator, L"tryb_pracy"));
    tryb_pracy->SetFont(ui::controlFont(8));
    tryb_pracy->SetSelection(0);

    auto* oblicz_rpm =
        ui::keep(into, &SterownikDlg::oblicz_rpm,
                 new wxTextCtrl(dialog, ID_OBLICZ_RPM, L"0", ui::at(start.speed),
                                ui::sizeOf(start.speed), 0, wxDefaultValidator, L"oblicz_rpm"));
    oblicz_rpm->SetFont(ui::controlFont(8));

    auto* liczba_krokow =
        ui::keep(into, &SterownikDlg::liczba_krokow,
                 new wxSpinCtrl(dialog, ID_LICZBA_KROKOW, L"48", ui::at(start.steps),
                                ui::sizeOf(start.steps), wxSP_ARROW_KEYS, 0, 100, 48));
    liczba_krokow->SetFont(ui::controlFont(8));

    // GTK's spin control reports Enter only with wxTE_PROCESS_ENTER.
    auto* rpm =
        ui::keep(into, &SterownikDlg::rpm,
                 new wxSpinCtrl(dialog, ID_RPM, L"0", ui::at(start.rpm), ui::sizeOf(start.rpm),
                                wxSP_ARROW_KEYS | wxTE_PROCESS_ENTER, 0, 100, 0));
    rpm->SetFont(ui::controlFont(8));
}

void SterownikDlg::describeControls(wxWindow* dialog)
{
    const auto c = [dialog](int id) { return dialog->FindWindow(id); };
    // For screen readers: each field is named by the texts beside it (the
    // RPM field and the speed display share "RPM" and have the brace's two
    // words), the motor buttons say what they do, the brace and the picture
    // are decoration.
    ui::describeForReaders(
        dialog,
        {
            {c(ID_SERWO), {c(ID_WXSTATICTEXT7)}, nullptr, ui::Role::Control, servoValueText},
            {c(ID_STOP), {}, L"zatrzymanie silnika"},
            {c(ID_PRAWO), {}, L"obrót w prawo"},
            {c(ID_LEWO), {}, L"obrót w lewo"},
            {c(ID_WXSTATICBITMAP1), {}, nullptr, ui::Role::Decoration},
            {c(ID_WXSTATICTEXT2), {}, nullptr, ui::Role::Decoration},
            {c(ID_TRYB_PRACY), {c(ID_WXSTATICTEXT6)}},
            {c(ID_OBLICZ_RPM), {c(ID_WXSTATICTEXT1), c(ID_WXSTATICTEXT3)}},
            {c(ID_LICZBA_KROKOW), {c(ID_WXSTATICTEXT5)}},
            {c(ID_RPM), {c(ID_WXSTATICTEXT1), c(ID_WXSTATICTEXT4)}},
        });
}

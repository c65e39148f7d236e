// The controller dialog on a Polish desktop (LANG=pl_PL.UTF-8, the locale
// made by the test set-up with Debian's localedef), started as the program
// starts: GTK's own texts come in Polish, a real right click on the speed
// field opens GTK's context menu with Polish items, while the program's own
// texts stay as they are and the speed display keeps its decimal point.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/init.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "XServer.h"
#include "XSession.h"
#include "StartUp.h"
#include "SterownikDlg.h"
#include "USBfun.h"
#include "WxTest.h"

namespace {

using namespace std::chrono_literals;
using harness::pumpUntil;
using harness::utf8;

// The labels of the items of every popup menu GTK has on the screen.
std::vector<std::string> shownMenuItems()
{
    std::vector<std::string> labels;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* node = toplevels; node != nullptr; node = node->next) {
        GtkWidget* window = GTK_WIDGET(node->data);
        if (!gtk_widget_get_mapped(window) || !GTK_IS_BIN(window))
            continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (child == nullptr || !GTK_IS_MENU(child))
            continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(child));
        for (GList* item = items; item != nullptr; item = item->next) {
            if (GTK_IS_MENU_ITEM(item->data) && !GTK_IS_SEPARATOR_MENU_ITEM(item->data)) {
                const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item->data));
                labels.push_back(label != nullptr ? label : "");
            }
        }
        g_list_free(items);
    }
    g_list_free(toplevels);
    return labels;
}

class PolishDesktop : public harness::DialogTest<SterownikDlg> {
protected:
    void SetUp() override
    {
        handle = nullptr;
        dialog = new SterownikDlg(nullptr, 1, L"Ostrevan", wxDefaultPosition, wxDefaultSize,
                                  SterownikDlg_STYLE);
    }
};

TEST_F(PolishDesktop, TheUsersLocaleWithTheCNumbers)
{
    EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "pl_PL.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "pl_PL.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

// Enter in the RPM control with real keys: "7.0028", with a point; the
// labels and the choice's items are the program's own, unchanged.
TEST_F(PolishDesktop, ProgramTextsAndTheSpeedDisplayUnchanged)
{
    const harness::Window window = show();
    x.focus(window);
    ASSERT_TRUE(pumpUntil([&] { return dialog->IsActive(); }, 10s));
    dialog->rpm->SetFocus();
    pumpUntil([&] { return wxWindow::FindFocus() != nullptr; }, 5s);
    x.key("End");
    x.key("BackSpace");
    x.typeText("7");
    x.key("Return");
    EXPECT_TRUE(pumpUntil([&] { return dialog->oblicz_rpm->GetValue() == "7.0028"; }, 5s))
        << dialog->oblicz_rpm->GetValue().utf8_string();

    EXPECT_EQ(dialog->WxStaticText5->GetLabel(), utf8("liczba kroków na pełny obrót:"));
    EXPECT_EQ(dialog->WxStaticText6->GetLabel(), utf8("tryb pracy:"));
    EXPECT_EQ(dialog->tryb_pracy->GetString(1), utf8("półkrokowy"));
}

// A real right click on the speed field: GTK's context menu, in Polish.
TEST_F(PolishDesktop, GtkContextMenuInPolish)
{
    const harness::Window window = show();
    x.focus(window);
    ASSERT_TRUE(pumpUntil([&] { return dialog->IsActive(); }, 10s));
    const wxRect field = dialog->oblicz_rpm->GetRect();
    x.click(window, field.x + 20, field.y + field.height / 2, 3);
    std::vector<std::string> items;
    pumpUntil(
        [&] {
            items = shownMenuItems();
            return !items.empty();
        },
        10s);
    std::string all;
    for (const std::string& item : items)
        all += " [" + item + "]";
    EXPECT_NE(all.find("[_Wytnij]"), std::string::npos) << "the menu holds" << all;
    EXPECT_EQ(all.find("[Cu_t]"), std::string::npos) << "the menu holds" << all;
    x.key("Escape");
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // A Polish desktop: the locale made by the test set-up, in the build
    // folder.
    setenv("LOCPATH", POLISH_LOCALES, 1);
    setenv("LANG", "pl_PL.UTF-8", 1);
    unsetenv("LC_ALL");
    harness::sharedXServer();
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot initialise the toolkit\n");
        return 1;
    }
    // As the programs begin their start-up.
    ui::joinDesktop(L"Ostrevan");
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}

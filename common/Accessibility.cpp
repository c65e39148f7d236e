#include "Accessibility.h"

#include <wx/window.h>

#include <atk/atk.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace ui {
namespace {

// The first widget in `container` (at any depth) that takes the focus.
GtkWidget* focusableWithin(GtkWidget* container)
{
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
        GtkWidget* widget = GTK_WIDGET(child->data);
        if (gtk_widget_get_can_focus(widget))
            found = widget;
        else if (GTK_IS_CONTAINER(widget))
            found = focusableWithin(widget);
    }
    g_list_free(children);
    return found;
}

// The widget of `control` that a reader meets: the one that takes the focus.
// Mostly the control's own widget (a spin control's GtkSpinButton, a choice's
// GtkComboBox, whose inner button hands its focus reports to the combo box);
// wx puts a box around a slider that shows the ends of its range, and the
// scale inside takes the focus.
GtkWidget* widgetOf(wxWindow* control)
{
    GtkWidget* widget = static_cast<GtkWidget*>(control->GetHandle());
    if (GTK_IS_BOX(widget)) {
        if (GtkWidget* inner = focusableWithin(widget))
            return inner;
    }
    return widget;
}

AtkObject* accessibleOf(wxWindow* control)
{
    return gtk_widget_get_accessible(widgetOf(control));
}

// A label's text as part of a name: "tryb pracy:" names "tryb pracy".
wxString nameFrom(wxWindow* label)
{
    wxString text = label->GetLabel();
    text.Trim();
    if (text.EndsWith(L":"))
        text.RemoveLast();
    return text.Trim();
}

// wx ties every static text to the next control of the Tab order that takes
// the focus (gtk_label_set_mnemonic_widget()) whenever it lays out the Tab
// order: in the window's idle time, and at start-up (applyTabOrder()). ATK
// reports a label's mnemonic widget as LABEL_FOR and the widget's mnemonic
// label as LABELLED_BY, and keeps both once a reader has asked: "RPM" would
// label the mode choice and Lumivor's heading its first box. Our texts have
// no mnemonic, so the tie brings nothing else; it is undone in the same call
// that makes it, before a reader can ask.
void untie(GObject* object, GParamSpec*, gpointer)
{
    GtkLabel* label = GTK_LABEL(object);
    if (gtk_label_get_mnemonic_widget(label) != nullptr)
        gtk_label_set_mnemonic_widget(label, nullptr);
}

void keepUntied(GtkWidget* label)
{
    g_signal_connect(label, "notify::mnemonic-widget", G_CALLBACK(untie), nullptr);
    untie(G_OBJECT(label), nullptr, nullptr);
}

// Value texts. GTK's slider reports its value to ATK as a bare number and no
// text (the text of AtkValue's get_value_and_text, which AT-SPI hands on as
// the value's Text). Its accessible class is the toolkit's own, and GTK 3
// gives a widget no other, so the class's AtkValue table gets a
// get_value_and_text that asks the toolkit's for the value, then adds the
// text of the slider it belongs to; for every other accessible of the class
// it answers as the toolkit's does. What the slider draws is not touched.
using ValueAndText = void (*)(AtkValue*, gdouble*, gchar**);

struct ToolkitValueAndText {
    AtkValueIface* table = nullptr;
    ValueAndText call = nullptr;
};

// One class's table at most in these dialogs (GTK's scale); room for a few.
ToolkitValueAndText toolkitValueAndText[4];

GQuark valueTextQuark()
{
    static const GQuark quark = g_quark_from_static_string("ui-value-text");
    return quark;
}

void valueAndText(AtkValue* object, gdouble* value, gchar** text)
{
    const AtkValueIface* table = ATK_VALUE_GET_IFACE(object);
    for (const ToolkitValueAndText& toolkit : toolkitValueAndText) {
        if (toolkit.table == table)
            toolkit.call(object, value, text);
    }
    const auto* format =
        static_cast<const ValueText*>(g_object_get_qdata(G_OBJECT(object), valueTextQuark()));
    if (format != nullptr) {
        g_free(*text);
        *text = g_strdup((*format)(static_cast<int>(std::lround(*value))).utf8_str());
    }
}

// The same text as the object attribute "valuetext", which is where Orca
// looks for a value's text (it speaks the bare number otherwise). The class
// of GTK's slider accessible gets a get_attributes that adds it to the
// toolkit's attributes; it is made from the value as the text above is, at
// every question, so it follows every move.
using Attributes = AtkAttributeSet* (*)(AtkObject*);

struct ToolkitAttributes {
    AtkObjectClass* table = nullptr;
    Attributes call = nullptr;
};

ToolkitAttributes toolkitAttributes[4];

AtkAttributeSet* attributesWithValueText(AtkObject* object)
{
    // The toolkit's get_attributes of the nearest class that was given ours.
    AtkAttributeSet* attributes = nullptr;
    for (auto* table = ATK_OBJECT_GET_CLASS(object); ATK_IS_OBJECT_CLASS(table);
         table = static_cast<AtkObjectClass*>(g_type_class_peek_parent(table))) {
        const auto toolkit =
            std::find_if(std::begin(toolkitAttributes), std::end(toolkitAttributes),
                         [&](const ToolkitAttributes& t) { return t.table == table; });
        if (toolkit != std::end(toolkitAttributes)) {
            if (toolkit->call != nullptr)
                attributes = toolkit->call(object);
            break;
        }
    }
    if (g_object_get_qdata(G_OBJECT(object), valueTextQuark()) == nullptr || !ATK_IS_VALUE(object))
        return attributes;
    gdouble value = 0;
    gchar* text = nullptr;
    atk_value_get_value_and_text(ATK_VALUE(object), &value, &text);
    if (text == nullptr)
        return attributes;
    auto* valueText = g_new(AtkAttribute, 1);
    valueText->name = g_strdup("valuetext");
    valueText->value = text;
    return g_slist_append(attributes, valueText);
}

// Gives the class of `accessible` attributesWithValueText(), once.
bool addValueTextAttribute(AtkObject* accessible)
{
    AtkObjectClass* table = ATK_OBJECT_GET_CLASS(accessible);
    if (table->get_attributes == attributesWithValueText)
        return true;
    for (ToolkitAttributes& toolkit : toolkitAttributes) {
        if (toolkit.table == nullptr) {
            toolkit = {table, table->get_attributes};
            table->get_attributes = attributesWithValueText;
            return true;
        }
    }
    return false;
}

void giveValueText(AtkObject* accessible, ValueText format)
{
    if (!ATK_IS_VALUE(accessible))
        return;
    auto* table = static_cast<AtkValueIface*>(
        g_type_interface_peek(G_OBJECT_GET_CLASS(accessible), ATK_TYPE_VALUE));
    if (table->get_value_and_text == nullptr)
        return; // a toolkit without value texts: the bare number stays
    if (table->get_value_and_text != valueAndText) {
        for (ToolkitValueAndText& toolkit : toolkitValueAndText) {
            if (toolkit.table == nullptr) {
                toolkit = {table, table->get_value_and_text};
                table->get_value_and_text = valueAndText;
                break;
            }
        }
        if (table->get_value_and_text != valueAndText)
            return;
    }
    if (!addValueTextAttribute(accessible))
        return;
    g_object_set_qdata_full(G_OBJECT(accessible), valueTextQuark(), new ValueText(format),
                            [](gpointer data) { delete static_cast<ValueText*>(data); });
}

} // namespace

void describeForReaders(wxWindow* dialog, std::initializer_list<AccessibleControl> table)
{
    for (wxWindow* child : dialog->GetChildren()) {
        GtkWidget* widget = static_cast<GtkWidget*>(child->GetHandle());
        if (GTK_IS_LABEL(widget))
            keepUntied(widget);
    }

    for (const AccessibleControl& row : table) {
        AtkObject* control = accessibleOf(row.control);
        wxString name;
        for (wxWindow* label : row.labelledBy) {
            AtkObject* text = accessibleOf(label);
            atk_object_add_relationship(control, ATK_RELATION_LABELLED_BY, text);
            atk_object_add_relationship(text, ATK_RELATION_LABEL_FOR, control);
            name += (name.empty() ? L"" : L" ") + nameFrom(label);
        }
        if (!name.empty())
            atk_object_set_name(control, name.utf8_str());
        if (row.description != nullptr)
            atk_object_set_description(control, wxString(row.description).utf8_str());
        // Orca takes a redundant object for layout only: it speaks it neither
        // when it passes it nor among the "unrelated labels" it reads as a
        // dialog opens (it looks for labels by their role), and leaves it out
        // of braille and flat review. A GTK 3 widget's accessible cannot leave
        // the tree, and its states follow the widget (the picture shows and is
        // merely disabled), so the role is what says "not content".
        if (row.role == Role::Decoration)
            atk_object_set_role(control, ATK_ROLE_REDUNDANT_OBJECT);
        if (row.valueText != nullptr)
            giveValueText(control, row.valueText);
    }
}

namespace {

// GTK gives a message box its type's name as it creates it; wx sets the
// caption as its title afterwards, and a name once set stays. So the name is
// set again, from the title, as the box is mapped, before a reader hears of
// it.
gboolean nameByTitle(GSignalInvocationHint*, guint, const GValue* values, gpointer)
{
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    if (GTK_IS_MESSAGE_DIALOG(widget)) {
        if (const gchar* title = gtk_window_get_title(GTK_WINDOW(widget)))
            atk_object_set_name(gtk_widget_get_accessible(widget), title);
    }
    return TRUE; // stays until removed
}

} // namespace

BoxesNamedByCaption::BoxesNamedByCaption()
    : signal_(g_signal_lookup("map", GTK_TYPE_WIDGET)),
      hook_(g_signal_add_emission_hook(signal_, 0, nameByTitle, nullptr, nullptr))
{
}

BoxesNamedByCaption::~BoxesNamedByCaption()
{
    g_signal_remove_emission_hook(signal_, hook_);
}

namespace {

// wx's own copy of its Tab order into GTK's focus chain, RealizeTabOrder(),
// is a protected member of the GTK port's window class; a pointer to it
// taken from a class derived from it calls it on any window.
struct TabOrder : wxWindow {
    static void apply(wxWindow* window) { (window->*&TabOrder::RealizeTabOrder)(); }
};

} // namespace

void applyTabOrder(wxWindow* dialog)
{
    // It also ties each static text to the next control that takes the
    // focus, which describeForReaders() undoes as it is made.
    TabOrder::apply(dialog);
}

void focusFirstControl(wxWindow* dialog)
{
    for (wxWindow* child : dialog->GetChildren()) {
        if (child->IsShown() && child->IsEnabled() && child->AcceptsFocusFromKeyboard()) {
            child->SetFocus();
            return;
        }
    }
}

} // namespace ui

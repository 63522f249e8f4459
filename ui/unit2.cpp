#include "unit2.h"

#include "Unit3.h"
#include "form_frames.h"
#include "point_capture.h"

TForm2* Form2 = nullptr;

namespace {

QLineEdit* pointField(logic::PointField field)
{
    switch (field) {
    case logic::PointField::Edit1:
        return Form3->Edit1;
    case logic::PointField::Edit5:
        return Form3->Edit5;
    case logic::PointField::Edit2:
        return Form3->Edit2;
    case logic::PointField::Edit6:
        return Form3->Edit6;
    }
    return nullptr;
}

} // namespace

TForm2::TForm2(QWidget* parent) : TForm(parent)
{
    setupUi(this);
    SetDesignedFrame(kForm2Frame);
    Image1->OnMouseDown = [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
        Image1MouseDown(button, shift, x, y);
    };
}

// Every press counts, whatever the button and modifiers; X and Y are
// picture pixels because the image control moves with the scroll position.
void TForm2::Image1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)
{
    logic::RecordPoint(
        X, Y,
        [](logic::PointField field, std::string_view text) {
            pointField(field)->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
        },
        [] { Form3->ShowModal(); });
}

#include "Unit3.h"

#include "form_frames.h"
#include "handler_guard.h"
#include "integer_text.h"
#include "spacing.h"

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* parent) : TForm(parent)
{
    setupUi(this);
    SetDesignedFrame(kForm3Frame);
    // Labels size to their text, as the designed ones did.
    for (QLabel* label : findChildren<QLabel*>())
        label->adjustSize();
    connect(Button1, &QPushButton::clicked, this, [this] { platform::CallHandler([this] { Button1Click(); }); });
    OnClose = [this] { FormClose(); };
}

void TForm3::Button1Click()
{
    // Converted in this order; the first failure stops the rest.
    const std::int32_t x1 = logic::ParseInteger(Edit1->text().toStdString());
    const std::int32_t x2 = logic::ParseInteger(Edit2->text().toStdString());
    const std::int32_t y1 = logic::ParseInteger(Edit5->text().toStdString());
    const std::int32_t y2 = logic::ParseInteger(Edit6->text().toStdString());
    const logic::SpacingResult result = logic::FormatSpacing(logic::ComputeSpacing(x1, x2, y1, y2));
    Edit3->setText(QString::fromStdString(result.integerPart));
    Edit4->setText(QString::fromStdString(result.fraction));
}

void TForm3::FormClose()
{
    Edit3->setText(QString());
    Edit4->setText(QString());
}

#include "fieldtextfit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {
constexpr char kFormPointSize[] = "formPointSize";
constexpr qreal kSmallestPointSize = 7.0;
} // namespace

void fitFieldText(QLineEdit* field)
{
    if (!field)
        return;
    // Measured against the size the form gave, not the last fitted one.
    QFont font = field->font();
    if (!field->property(kFormPointSize).isValid())
        field->setProperty(kFormPointSize, font.pointSizeF());
    const qreal formSize = field->property(kFormPointSize).toReal();
    if (formSize <= 0)
        return; // a font sized in pixels is left as the form gives it
    font.setPointSizeF(formSize);

    const QString text = field->text().isEmpty() ? field->placeholderText() : field->text();
    QStyleOptionFrame option;
    option.initFrom(field);
    const int room =
        field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field).width() - 4;
    qreal size = formSize;
    while (size > kSmallestPointSize && room > 0 &&
           QFontMetrics(font).horizontalAdvance(text) > room) {
        size -= 0.5;
        font.setPointSizeF(size);
    }
    field->setFont(font);
    field->setToolTip(size < formSize ? text : QString());
}

namespace {

// Fits the field again when the layout gives it its size.
class FitOnResize : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            fitFieldText(static_cast<QLineEdit*>(watched));
        return false;
    }
};

} // namespace

void keepFieldTextFitted(QLineEdit* field)
{
    QObject::connect(field, &QLineEdit::textChanged, field, [field] { fitFieldText(field); });
    field->installEventFilter(new FitOnResize(field));
    fitFieldText(field);
}

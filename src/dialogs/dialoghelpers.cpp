/*
 * Converts colours, numbers and multi-line text between Qt and the program's own types, and builds
 * the buttons and button rows that dialogs share. It also steers the keyboard focus:
 * TabOrderByLayout has a TTabOrderWalk collect a window's fields in visual order and chains
 * neighbours with setTabOrder, while LeaveOnTab puts an event filter on an editor so that Tab
 * leaves it. The walk reads layouts, geometry and focus policies as they are at the call, so
 * hand-placed widgets must have their positions by then.
 */
#include "dialogs/dialoghelpers.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>
#include <set>
#include <utility>

#include "dialogs/applicationtitle.h"

namespace {

const char* const cOkGlyph = "symbol-ok";
const char* const cCancelGlyph = "symbol-cancel";

} // namespace

#include "followup/colors.h"
#include "resources/glyphs.h"

QColor ToQColor(TColor pColor)
{
    std::uint8_t lRed = 0, lGreen = 0, lBlue = 0;
    ExtractRGB(pColor, lRed, lGreen, lBlue);
    return QColor(lRed, lGreen, lBlue);
}

// Packs blue into bits 16 to 23, green into 8 to 15 and red into the lowest byte, so red 255,
// green 128, blue 0 gives 0x0080FF. Alpha is dropped.
TColor FromQColor(const QColor& pColor)
{
    return static_cast<TColor>((pColor.blue() << 16) | (pColor.green() << 8) | pColor.red());
}

int StrToIntDef(const QString& pText, int pDefault)
{
    bool lOk = false;
    const int lValue = pText.toInt(&lOk, 10);
    return lOk ? lValue : pDefault;
}

QString TrimBlanksAndControls(const QString& pText)
{
    qsizetype lBegin = 0;
    qsizetype lEnd = pText.size();
    // Codes 0 to 32 go, so tabs, line ends and control characters are cut while a no-break space
    // stays. A text of blanks only moves lBegin up to lEnd, and the result is empty.
    while (lBegin < lEnd && pText.at(lBegin).unicode() <= u' ')
        ++lBegin;
    while (lEnd > lBegin && pText.at(lEnd - 1).unicode() <= u' ')
        --lEnd;
    return pText.mid(lBegin, lEnd - lBegin);
}

QPushButton* MakeButton(const QString& pCaption, const QString& pGlyph, const QString& pName,
                        QWidget* pParent)
{
    auto* lButton = new QPushButton(pCaption, pParent);
    lButton->setObjectName(pName);
    if (!pGlyph.isEmpty())
        lButton->setIcon(GlyphIcon(pGlyph));
    return lButton;
}

QWidget* DialogParent(QWidget* pParent)
{
    if (pParent)
        return pParent;
    return QApplication::activeWindow();
}

std::vector<std::string> TextToLines(const QString& pText)
{
    std::vector<std::string> lLines;
    if (pText.isEmpty())
        return lLines;
    // The pair comes first so that a carriage return with line feed counts as one break: "a\r\nb"
    // gives two lines, not three. A break at the very end gives a last empty line.
    static const QRegularExpression lBreak(QStringLiteral("\r\n|\n|\r"));
    const QStringList lParts = pText.split(lBreak);
    lLines.reserve(static_cast<std::size_t>(lParts.size()));
    for (const QString& lPart : lParts)
        lLines.push_back(lPart.toStdString());
    return lLines;
}

std::vector<std::string> TextToLines(const QString& pText, const std::vector<std::string>& pBefore)
{
    // Comparing the joined text also keeps a stored line that itself holds a line break in one
    // piece, which splitting would cut in two.
    if (pText == LinesToText(pBefore))
        return pBefore;
    return TextToLines(pText);
}

QString LinesToText(const std::vector<std::string>& pLines)
{
    QStringList lParts;
    lParts.reserve(static_cast<qsizetype>(pLines.size()));
    for (const std::string& lLine : pLines)
        lParts << QString::fromStdString(lLine);
    return lParts.join(QLatin1Char('\n'));
}

// The buttons belong to pDialog at once, but the row has no parent until the caller adds it to a
// layout.
QHBoxLayout* MakeOkCancelRow(QDialog* pDialog, QPushButton*& pOk, QPushButton*& pCancel)
{
    auto* lRow = new QHBoxLayout();
    lRow->addStretch(1);
    pOk = MakeButton(QStringLiteral("OK"), QString::fromLatin1(cOkGlyph), QStringLiteral("bbtOk"),
                     pDialog);
    pCancel = MakeButton(QStringLiteral("Cancel"), QString::fromLatin1(cCancelGlyph),
                         QStringLiteral("bbtCancel"), pDialog);
    // Buttons in a QDialog are auto-default, and Enter in a field could then click one of them.
    pOk->setAutoDefault(false);
    pCancel->setAutoDefault(false);
    lRow->addWidget(pOk);
    lRow->addSpacing(8);
    lRow->addWidget(pCancel);
    // accept is virtual, so a dialog that overrides it to check its fields gets its own version
    // called.
    QObject::connect(pOk, &QPushButton::clicked, pDialog, &QDialog::accept);
    QObject::connect(pCancel, &QPushButton::clicked, pDialog, &QDialog::reject);
    return lRow;
}

void UseOwnButtonGlyphs(QDialogButtonBox* pButtons)
{
    const std::pair<QDialogButtonBox::StandardButton, const char*> lGlyphs[] = {
        {QDialogButtonBox::Ok, cOkGlyph}, {QDialogButtonBox::Cancel, cCancelGlyph}};
    for (const auto& [lWhich, lGlyph] : lGlyphs)
        if (QPushButton* lButton = pButtons->button(lWhich))
            lButton->setIcon(GlyphIcon(QString::fromLatin1(lGlyph)));
}

// A tab widget keeps its pages in an inner stack, so on the climb from the field to its window a
// page is known by having a stack as parent and a tab widget above that.
void RefuseField(QWidget* pField, const QString& pMessage)
{
    QMessageBox lBox(QMessageBox::Warning, ApplicationTitle(), pMessage, QMessageBox::Ok,
                     pField->window());
    lBox.setObjectName(QStringLiteral("FieldRefused"));
    // Keeps markup characters in the message from being read as rich text.
    lBox.setTextFormat(Qt::PlainText);
    lBox.exec();
    // The pages that hide the field come to the front, innermost last.
    for (QWidget* lChild = pField; lChild && !lChild->isWindow(); lChild = lChild->parentWidget())
        if (auto* lStack = qobject_cast<QStackedWidget*>(lChild->parentWidget()))
            if (auto* lPages = qobject_cast<QTabWidget*>(lStack->parentWidget()))
                lPages->setCurrentWidget(lChild);
    // Comes after the page switch, as a field on a hidden page cannot hold the focus.
    pField->setFocus(Qt::OtherFocusReason);
    if (auto* lEdit = qobject_cast<QLineEdit*>(pField))
        lEdit->selectAll();
}

namespace {

// Fields in their visual order; every widget is taken once.
class TTabOrderWalk {
public:
    std::vector<QWidget*> FFields;

    void Window(QWidget* pWindow)
    {
        FSeen.insert(pWindow);
        Children(pWindow);
    }

private:
    // A widget in a layout is also a child of its container and so can be reached twice; this set
    // lets only the first visit count.
    std::set<QWidget*> FSeen;

    void Widget(QWidget* pWidget)
    {
        if (pWidget->isWindow() || !FSeen.insert(pWidget).second)
            return;
        // A widget with a focus proxy hands the focus on, so it is passed over; the proxy counts
        // when the walk reaches it.
        const bool lTabStop = (pWidget->focusPolicy() & Qt::TabFocus) && !pWidget->focusProxy();
        if (lTabStop)
            FFields.push_back(pWidget);
        // A field's inner parts are its own business; a checkable group is a
        // field that holds fields.
        // The page names come before the pages, wherever the style draws them.
        // The page control itself is no stop: Tab would take it, through its
        // proxy, where it stood in the chain, and skip its names in their place.
        if (auto* lPages = qobject_cast<QTabWidget*>(pWidget)) {
            lPages->setFocusProxy(nullptr);
            lPages->setFocusPolicy(Qt::NoFocus);
            Widget(lPages->tabBar());
        }
        if (!lTabStop || qobject_cast<QGroupBox*>(pWidget))
            Children(pWidget);
    }

    void Children(QWidget* pContainer)
    {
        // Laid-out widgets come first; what is still unseen afterwards was placed by hand and
        // follows, sorted by position.
        if (QLayout* lLayout = pContainer->layout())
            Layout(lLayout);
        std::vector<QWidget*> lLoose;
        for (QWidget* lChild :
             pContainer->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!lChild->isWindow() && FSeen.count(lChild) == 0)
                lLoose.push_back(lChild);
        for (QWidget* lChild : ByPlace(lLoose))
            Widget(lChild);
    }

    void Item(QLayoutItem* pItem)
    {
        if (!pItem)
            return;
        if (QWidget* lWidget = pItem->widget())
            Widget(lWidget);
        else if (QLayout* lInner = pItem->layout())
            Layout(lInner);
    }

    void Layout(QLayout* pLayout)
    {
        // (row, column or role, index) of each item
        std::vector<std::pair<std::pair<int, int>, int>> lOrder;
        const int lCount = pLayout->count();
        auto* lGrid = qobject_cast<QGridLayout*>(pLayout);
        auto* lForm = qobject_cast<QFormLayout*>(pLayout);
        auto* lBox = qobject_cast<QBoxLayout*>(pLayout);
        const bool lReversed = lBox && (lBox->direction() == QBoxLayout::RightToLeft ||
                                        lBox->direction() == QBoxLayout::BottomToTop);
        for (int i = 0; i < lCount; ++i) {
            // In a reversed box of three, items 0, 1, 2 get the keys 3, 2, 1 and so come out last
            // to first.
            int lRow = 0, lColumn = lReversed ? lCount - i : i, lSpan = 0;
            if (lGrid) {
                lGrid->getItemPosition(i, &lRow, &lColumn, &lSpan, &lSpan);
            } else if (lForm) {
                QFormLayout::ItemRole lRole = QFormLayout::LabelRole;
                lForm->getItemPosition(i, &lRow, &lRole);
                lColumn = static_cast<int>(lRole);
            }
            lOrder.push_back({{lRow, lColumn}, i});
        }
        // The index is the last key, so items in the same cell keep their order of insertion.
        std::sort(lOrder.begin(), lOrder.end());
        for (const auto& lEntry : lOrder)
            Item(pLayout->itemAt(lEntry.second));
    }

    // Widgets placed by hand: rows by their tops, a widget whose middle is
    // within the first one's height in the same row; each row left to right.
    static std::vector<QWidget*> ByPlace(std::vector<QWidget*> pWidgets)
    {
        std::stable_sort(pWidgets.begin(), pWidgets.end(), [](QWidget* pA, QWidget* pB) {
            return pA->geometry().top() < pB->geometry().top();
        });
        std::vector<QWidget*> lOrdered;
        for (std::size_t lFirst = 0; lFirst < pWidgets.size();) {
            const QRect lHead = pWidgets[lFirst]->geometry();
            std::size_t lEnd = lFirst + 1;
            // A first widget with top 10 and height 24 ends at 33: a label at 14, 16 high, has its
            // middle at 21 and joins the row, while one at 40 starts the next. Testing against the
            // row's first widget, not the previous one, keeps a row from creeping downwards.
            while (lEnd < pWidgets.size() &&
                   pWidgets[lEnd]->geometry().center().y() <= lHead.bottom())
                ++lEnd;
            std::stable_sort(pWidgets.begin() + static_cast<std::ptrdiff_t>(lFirst),
                             pWidgets.begin() + static_cast<std::ptrdiff_t>(lEnd),
                             [](QWidget* pA, QWidget* pB) {
                                 return pA->geometry().left() < pB->geometry().left();
                             });
            lOrdered.insert(lOrdered.end(), pWidgets.begin() + static_cast<std::ptrdiff_t>(lFirst),
                            pWidgets.begin() + static_cast<std::ptrdiff_t>(lEnd));
            lFirst = lEnd;
        }
        return lOrdered;
    }
};

} // namespace

namespace {

// The key goes to the editor's window instead, whose own Tab handling moves
// the focus on from the editor.
class TLeaveOnTab : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() != QEvent::KeyPress)
            return false;
        const auto* lKey = static_cast<QKeyEvent*>(pEvent);
        // Tab with Ctrl, Alt or Meta stays with the editor; Shift is let through because Shift+Tab
        // comes as Backtab.
        if ((lKey->key() != Qt::Key_Tab && lKey->key() != Qt::Key_Backtab) ||
            (lKey->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        QWidget* lWindow = static_cast<QWidget*>(pWatched)->window();
        QKeyEvent lForWindow(QEvent::KeyPress, lKey->key(), lKey->modifiers());
        QCoreApplication::sendEvent(lWindow, &lForWindow);
        // Stops the editor from handling the same Tab as well.
        return true;
    }
};

} // namespace

void LeaveOnTab(QWidget* pEditor)
{
    pEditor->installEventFilter(new TLeaveOnTab(pEditor));
}

void TabOrderByLayout(QWidget* pWindow)
{
    TTabOrderWalk lWalk;
    lWalk.Window(pWindow);
    const std::vector<QWidget*>& lFields = lWalk.FFields;
    // Each call puts the second field right after the first, so the pairs must run front to back;
    // fewer than two fields need no call.
    for (std::size_t i = 1; i < lFields.size(); ++i)
        QWidget::setTabOrder(lFields[i - 1], lFields[i]);
}

/*
 * Builds the version dialog from labels placed in twips and an OK button that closes it. On load
 * it is placed above the main menu, which is looked up by its form name.
 */
#include "app/NU_VER.h"

#include <QLabel>
#include <QPushButton>

namespace nupia {

NU_VER::NU_VER() : Form(QStringLiteral("NU_VER"))
{
    // Only its button closes it.
    setWindowFlags(TitleOnly);
    setWindowTitle(QStringLiteral("ヌーピア") + QStringLiteral("のﾊﾞｰｼﾞｮﾝ情報"));
    setClientTwips(4164, 912);

    auto* image = label("Image1", QString(), 120, 120, 384, 384);
    // The window icon is scaled to the label's size in pixels.
    image->setPixmap(windowIcon().pixmap(image->size()));
    auto* title = label("Label1", QStringLiteral("ヌーピア　Ｖｅｒｓｉｏｎ　２．０１"), 600, 240, 3732, 252);
    QFont mincho(QStringLiteral("ＭＳ Ｐ明朝"));
    mincho.setPointSizeF(10.2);
    title->setFont(mincho);
    title->setStyleSheet(QStringLiteral("color: blue"));
    label("Label2", QStringLiteral("© ヌーピア開発チーム"), 600, 600, 2292, 252);
    Command1 = button("Command1", QStringLiteral("OK"), 3360, 600, 732, 252);
    connect(Command1, &QPushButton::clicked, this, &QWidget::close);
}

void NU_VER::load()
{
    placeAbove(Form::find(QStringLiteral("CD_MAIN")));
}

} // namespace nupia

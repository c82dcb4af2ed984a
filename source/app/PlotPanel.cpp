#include "PlotPanel.h"

#include "ManagerSettings.h"
#include "ResidualFeed.h"
#include "ResidualPlot.h"

#include <QBoxLayout>
#include <QDockWidget>
#include <QLayout>
#include <QEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cmath>


namespace {
const QString ShareKey = QStringLiteral("plot-share");
// Until the user sets their own: the log keeps the larger part.
constexpr double DefaultShare = 0.4;

// A switch drawn as the push buttons beside it are (pressed in while on),
// under every style: a tool button's own look differs from theirs under most.
class PushLikeSwitch : public QToolButton
{
public:
    QSize sizeHint() const override
    {
        QStyleOptionButton option = buttonOption();
        const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
        return style()->sizeFromContents(QStyle::CT_PushButton, &option, text, this);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        painter.drawControl(QStyle::CE_PushButton, buttonOption());
    }

private:
    QStyleOptionButton buttonOption() const
    {
        QStyleOptionButton option;
        option.initFrom(this);
        option.text = text();
        option.features = QStyleOptionButton::None;
        if (isDown() || isChecked())
            option.state |= QStyle::State_Sunken;
        else
            option.state |= QStyle::State_Raised;
        option.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
        return option;
    }
};
} // namespace

PlotPanel::PlotPanel(QMainWindow *window, QBoxLayout *buttons, QWidget *before)
    : QObject(window)
    , window_(window)
{
    plot_ = new ResidualPlot;
    plot_->setObjectName(QStringLiteral("residualPlot"));
    dock_ = new QDockWidget(tr("Residuals"), window);
    dock_->setObjectName(QStringLiteral("plotDock"));
    dock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    dock_->setWidget(plot_);
    window->addDockWidget(Qt::RightDockWidgetArea, dock_);
    dock_->hide();
    feed_ = new ResidualFeed(plot_, this);
    connect(feed_, &ResidualFeed::residualsFound, this, &PlotPanel::showIfWanted);
    // A past run's plot may be only what was kept of it, or runs ticked to compare.
    connect(plot_, &ResidualPlot::comparedChanged, this, &PlotPanel::showIfWanted);
    connect(plot_, &ResidualPlot::hideRequested, this, [this] { setShown(false); });

    button_ = new PushLikeSwitch;
    button_->setObjectName(QStringLiteral("tbPlot"));
    button_->setText(tr("&Plot"));
    button_->setToolTip(tr("Show the residual plot when a log has residuals"));
    button_->setCheckable(true);
    // As its neighbours: as tall, as wide at least, taken by Tab as by a click.
    button_->setFocusPolicy(before->focusPolicy());
    button_->setSizePolicy(before->sizePolicy());
    button_->setMinimumSize(before->sizeHint());
    buttons->insertWidget(buttons->indexOf(before), button_);
    wanted_ = managerSetting(QStringLiteral("plot")) != QLatin1String("hidden");
    button_->setChecked(wanted_);
    connect(button_, &QToolButton::toggled, this, &PlotPanel::setShown);

    bool ok = false;
    const double share = managerSetting(ShareKey).toDouble(&ok);
    share_ = ok && share >= 0.05 && share <= 0.95 ? share : DefaultShare;
    window->installEventFilter(this);
}

bool PlotPanel::docked() const
{
    return dock_->isVisible() && !dock_->isFloating();
}

void PlotPanel::takeShare()
{
    window_->resizeDocks({dock_}, {int(std::lround(share_ * window_->width()))}, Qt::Horizontal);
    window_->layout()->activate(); // now, not after the window was drawn with the old split
}

// The window's own events, before its layout sees them: its new width shared
// out, and a drag of the edge between the log and the plot (which the window
// itself handles) taken as the user's new share.
bool PlotPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window_ || !docked())
        return false;
    switch (event->type()) {
    case QEvent::Resize:
        if (static_cast<QResizeEvent *>(event)->oldSize().width() != window_->width())
            takeShare();
        break;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            pressedWidth_ = dock_->width();
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && pressedWidth_ >= 0
            && dock_->width() != pressedWidth_ && window_->width() > 0) {
            share_ = double(dock_->width()) / window_->width();
            storeManagerSettings({{ShareKey, QString::number(share_, 'f', 4)}});
        }
        pressedWidth_ = -1;
        break;
    default:
        break;
    }
    return false;
}

LogObserver *PlotPanel::feed() const
{
    return feed_;
}

void PlotPanel::setShown(bool shown)
{
    wanted_ = shown;
    {
        const QSignalBlocker quiet(button_);
        button_->setChecked(shown);
    }
    if (shown)
        showIfWanted();
    else
        dock_->hide();
    storeManagerSettings({{QStringLiteral("plot"), shown ? QStringLiteral("shown") : QStringLiteral("hidden")}});
}

void PlotPanel::showIfWanted()
{
    if (!wanted_ || (plot_->isEmpty() && !plot_->drawsCompared()) || dock_->isVisible())
        return;
    // The first time, the window grows to make room rather than squeeze the log.
    if (!sizedFor_ && !window_->isMaximized() && !window_->isFullScreen()) {
        sizedFor_ = true;
        const QRect screenArea = window_->screen()->availableGeometry();
        const int frame = window_->frameGeometry().width() - window_->width();
        window_->resize(std::min(window_->width() + plot_->sizeHint().width(), screenArea.width() - frame),
                        window_->height());
        // Still on the screen: what no longer fits on the right moves left.
        const int overhang = window_->frameGeometry().right() - screenArea.right();
        if (overhang > 0)
            window_->move(std::max(screenArea.left(), window_->x() - overhang), window_->y());
    }
    dock_->show();
    if (docked())
        takeShare();
}

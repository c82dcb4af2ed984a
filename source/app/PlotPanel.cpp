#include "PlotPanel.h"

#include "DockShares.h"
#include "ManagerSettings.h"
#include "ResidualPlot.h"
#include "WindowPlace.h"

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

PlotPanel::PlotPanel(QMainWindow *window, ResidualPlot *plot, QBoxLayout *buttons, QWidget *before, DockShares *shares)
    : QObject(window)
    , window_(window)
    , shares_(shares)
    , plot_(plot)
{
    plot_->setObjectName(QStringLiteral("residualPlot"));
    dock_ = new QDockWidget(tr("Residuals"), window);
    dock_->setObjectName(QStringLiteral("plotDock"));
    dock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    dock_->setWidget(plot_);
    window->addDockWidget(Qt::RightDockWidgetArea, dock_);
    dock_->hide();
    connect(plot_, &ResidualPlot::residualsFound, this, &PlotPanel::showIfWanted);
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
    QWidget *previous = before->previousInFocusChain(); // a widget Tab passes by takes no place in the order
    while (previous != before && previous->focusPolicy() == Qt::NoFocus)
        previous = previous->previousInFocusChain();
    QWidget::setTabOrder(previous, button_);
    wanted_ = managerSetting(QStringLiteral("plot")) != QLatin1String("hidden");
    button_->setChecked(wanted_);
    connect(button_, &QToolButton::toggled, this, &PlotPanel::setShown);

    shares->add(dock_, QStringLiteral("plot-share"), DefaultShare);
}

void PlotPanel::keepWindowPlace()
{
    if (::keepWindowPlace(window_, dock_))
        sizedFor_ = true; // the window is already wide enough for the plot: it had it when last closed
}

void PlotPanel::storeWindowPlace()
{
    ::storeWindowPlace(window_, dock_);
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
    // The first time, the window grows to make room rather than squeeze the
    // log: as wide as the plot asks beside it, and as tall as the plot with
    // its verdict needs, as far as the screen allows.
    if (!sizedFor_ && !window_->isMaximized() && !window_->isFullScreen()) {
        sizedFor_ = true;
        const QRect screenArea = window_->screen()->availableGeometry();
        const QSize frame = window_->frameGeometry().size() - window_->size();
        const int others = window_->height() - window_->centralWidget()->height();
        window_->resize(std::min(window_->width() + plot_->sizeHint().width(), screenArea.width() - frame.width()),
                        std::max(window_->height(), std::min(dock_->sizeHint().height() + others, screenArea.height() - frame.height())));
        // Still on the screen: what no longer fits on the right or below moves left or up.
        const QRect placed = window_->frameGeometry();
        window_->move(std::max(screenArea.left(), window_->x() - std::max(0, placed.right() - screenArea.right())),
                      std::max(screenArea.top(), window_->y() - std::max(0, placed.bottom() - screenArea.bottom())));
    }
    dock_->show();
    shares_->apply(dock_);
}

#include "util/background_work.h"

#include <QObject>
#include <QRunnable>
#include <QThreadPool>

// What the pool thread and the owner share: the receiver of results (gone
// once the owner is) and the cancel flag of the current generation.
struct TBackgroundWork::TShared
{
    QMutex Lock;
    QObject *Receiver = nullptr;
    std::shared_ptr<TCancelFlag> Cancelled = std::make_shared<TCancelFlag>(false);
};

TBackgroundWork::TBackgroundWork() : m_shared(std::make_shared<TShared>())
{
    m_shared->Receiver = new QObject;
}

TBackgroundWork::~TBackgroundWork()
{
    QObject *receiver = nullptr;
    {
        const QMutexLocker lock(&m_shared->Lock);
        m_shared->Cancelled->store(true);
        receiver = m_shared->Receiver;
        m_shared->Receiver = nullptr;
    }
    // Deleting the receiver drops the results already queued to it.
    delete receiver;
}

void TBackgroundWork::Cancel()
{
    const QMutexLocker lock(&m_shared->Lock);
    m_shared->Cancelled->store(true);
    // A new generation: later work is not cancelled by this call, and results
    // of the cancelled work are recognised by their old flag.
    m_shared->Cancelled = std::make_shared<TCancelFlag>(false);
    m_pending = 0;
}

void TBackgroundWork::Later(std::function<void()> fn)
{
    std::shared_ptr<TCancelFlag> cancelled;
    {
        const QMutexLocker lock(&m_shared->Lock);
        cancelled = m_shared->Cancelled;
    }
    QMetaObject::invokeMethod(
        m_shared->Receiver,
        [cancelled, fn = std::move(fn)] {
            if (!cancelled->load())
                fn();
        },
        Qt::QueuedConnection);
}

void TBackgroundWork::Start(std::function<void(const TCancelFlag &)> work, std::function<void()> deliver)
{
    std::shared_ptr<TCancelFlag> cancelled;
    {
        const QMutexLocker lock(&m_shared->Lock);
        cancelled = m_shared->Cancelled;
    }
    ++m_pending;
    const std::weak_ptr<TShared> weakShared = m_shared;
    int *pending = &m_pending;
    QThreadPool::globalInstance()->start(QRunnable::create(
        [weakShared, cancelled, pending, work = std::move(work), deliver = std::move(deliver)]() mutable {
            if (!cancelled->load())
                work(*cancelled);
            const std::shared_ptr<TShared> shared = weakShared.lock();
            if (!shared)
                return;
            const QMutexLocker lock(&shared->Lock);
            if (!shared->Receiver || cancelled->load())
                return;
            // Runs on the receiver's thread; the flag is checked again there
            // because a cancel may come while the call is queued. pending is
            // only touched on that thread, and the call dies with the
            // receiver, so it never outlives the owner.
            QMetaObject::invokeMethod(
                shared->Receiver,
                [cancelled, pending, deliver = std::move(deliver)] {
                    if (cancelled->load())
                        return;
                    --*pending;
                    deliver();
                },
                Qt::QueuedConnection);
        }));
}

#include "app/HomeBackend.h"

#include "Layouts/HomeLayoutBackend.h"

// TEMPORARY until the shared controller and the local store land: an empty store and plain state.
namespace {
class InterimHomeBackend : public HomeLayoutBackend {
public:
    QCoro::Task<QList<History>> getAllHistory() override { co_return QList<History>{}; }
    QCoro::Task<std::optional<User>> getUser() override { co_return std::nullopt; }
    int sideMenuStackIndex() const override { return m_side; }
    std::optional<qint64> totalDiagnosis() const override { return m_diag; }
    qint64 totalCropStress() const override { return m_stress; }
    void updateTotalCropStress(const QList<History>&) override {}
    void updateTotalDiagnosis(const QList<History>&) override {}
    void setDefaultHome(const QList<History>&) override {}
    void updateHistoryStackIndex(int) override {}
    void updateSideMenuStackIndex(int index) override {
        m_side = index;
        Q_EMIT applicationStateUpdated();
    }

private:
    int m_side = 0;
    std::optional<qint64> m_diag = 0;
    qint64 m_stress = 0;
};
} // namespace

HomeLayoutBackend* createHomeBackend() {
    static InterimHomeBackend backend;
    return &backend;
}

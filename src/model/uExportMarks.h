#pragma once
// Which command rows of the parameter grid are marked for export. While marking is on, the grid
// shows every row's mark and a click on a row toggles it; the export panel lists the marked
// rows. Rows are named by their grid row names (compared case-insensitively, as the grid does).

#include <QObject>
#include <QSet>
#include <QString>

class TExportMarks : public QObject {
    Q_OBJECT
public:
    explicit TExportMarks(QObject *AParent = nullptr) : QObject(AParent) {}

    bool IsOn() const { return FbOn; }
    /// Turns marking on or off; either way no row is marked afterwards.
    void SetOn(bool AbOn);
    bool IsMarked(const QString &AsRowName) const;
    /// Marks or unmarks a row; nothing happens while marking is off.
    void SetMarked(const QString &AsRowName, bool AbMarked);
    void Toggle(const QString &AsRowName) { SetMarked(AsRowName, !IsMarked(AsRowName)); }
    /// Unmarks every row (the rows were rebuilt); nothing happens while marking is off.
    void Clear();

signals:
    /// Marking was turned on or off.
    void OnChanged(bool AbOn);
    /// While marking is on, a row's mark changed or every mark was cleared.
    void MarksChanged();

private:
    bool FbOn = false;
    QSet<QString> FMarked; ///< case-folded row names
};

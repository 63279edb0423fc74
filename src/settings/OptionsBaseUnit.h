#pragma once

// One option (TOptionsItem) and the list that owns a group of them (TOptionsItemList).

#include "PageWidgets.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TMemIniFile;

// The option kind named by a definition line's type field, matched exactly; false if none.
bool ItemTypeFromName(const QString &name, TItemType &type);
// Splits a definition line or a range field at commas; a field that begins with a double
// quote runs to its closing quote, where a doubled quote stands for one.
QStringList SplitDefinitionFields(const QString &line);
// A stored integer: decimal, "$" hexadecimal, or "0x" hexadecimal on a text longer than two
// characters; hexadecimal may use all 32 bits. False when the text is no such number.
bool TryReadStoredInt(const QString &text, std::int32_t &value);

class TOptionsItem
{
public:
    TOptionsItem(const QString &ItemString, TMemIniFile *Ini, QWidget *Parent, TNotifyEvent AOnChange);
    virtual ~TOptionsItem();

    TOptionsItem(const TOptionsItem &) = delete;
    TOptionsItem &operator=(const TOptionsItem &) = delete;

    TItemType ItemType() const { return FItemType; }
    bool HasKind() const { return FHasKind; }
    // Value and SetValue may be called from any thread; a get never sees half a set.
    QVariant Value() const;
    void SetValue(const QVariant &value);
    QVariant DefaultValue() const { return FDefaultValue; }
    const QString &KeyName() const { return FKeyName; }
    const QString &Section() const { return FSection; }
    const QString &Caption() const { return FCaptionStr; }
    const QString &HintText() const { return FHint; }
    const QString &ArrayStr() const { return FArrayStr; }
    float Min() const { return FMin; }
    float Max() const { return FMax; }
    float Step() const { return FStep; }
    std::int32_t Digits() const { return FDigits; }

    // Writes the current value into the INI text (not to disk).
    void WriteIni();
    // Value := a copy of the default.
    void Reset();

    // The option's row on the Settings page, in the page's scroll box (a heading's grey band
    // for a heading). Each operation logs its own failure and returns normally.
    void CreateControl();
    void FreeControl();
    // Shows the value, or the default, in the row; the value itself stays as it is.
    void SetValueToControl();
    void SetDefaultValueToControl();
    // Takes what the row shows into the value.
    void SetControlToValue();

    // The row's parts while the row exists, null otherwise.
    QWidget *Panel() const { return FPanel; }
    TRectangle *RectangleShape() const { return FRectangle; }
    QWidget *UpperPanel() const { return FUpperPanel; }
    TTrimmedLabel *CaptionLabel() const { return FCaption; }
    QWidget *Control() const { return FControl; }
    QAction *SubControl() const { return FSubControl; }
    QAction *EditButton() const { return FEditButton; }
    QLabel *HintLabel() const { return FHintLabel; }
    TRectangle *Separator() const { return FSeparator; }

protected:
    void SetDefaultValue(const QString &text);
    void ReadIni();
    bool ParseRange();

    // Values by kind; each conversion throws std::invalid_argument on a text it cannot read.
    TItemType FItemType = itString;
    bool FHasKind = true; // false: the type field named no kind; treated like a heading
    QVariant FValue;
    QVariant FDefaultValue;
    TNotifyEvent FOnChange;
    float FMin = 0;
    float FMax = 0;
    float FStep = 0;
    std::int32_t FDigits = 4;
    TMemIniFile *FIni = nullptr;
    QString FSection;
    QString FKeyName;
    QString FCaptionStr;
    QString FHint;
    QString FArrayStr;
    QWidget *FParent = nullptr;
    // The row. Owned by the item; the pointers clear themselves should the page's widgets be
    // destroyed first.
    QPointer<QWidget> FPanel;
    QPointer<TRectangle> FRectangle;
    QPointer<QWidget> FUpperPanel;
    QPointer<TTrimmedLabel> FCaption;
    QPointer<QWidget> FControl;
    QPointer<QAction> FSubControl;
    QPointer<QAction> FEditButton;
    QPointer<QLabel> FHintLabel;
    QPointer<TRectangle> FSeparator;

private:
    bool IsHeaderLike() const { return !FHasKind || FItemType == itHeader; }
    bool IsEditKind() const;
    void CreateHeader();
    void CreateValueControl();
    void PlaceControl();
    void CreateHintLabel(QBoxLayout *column);
    void FitRowToWidth(int width);
    void DestroyRow();
    void ShowValue(const QVariant &value);
    void UpdateCaptionColor();
    void OnChange(void *sender);
    void FolderButtonClick();
    void FileButtonClick();
    template <typename T> T *ControlAs() const;

    mutable std::mutex FValueLock;
};

class TOptionsItemList
{
public:
    TOptionsItemList(TMemIniFile *Ini, QWidget *Parent, TNotifyEvent AOnChange);
    virtual ~TOptionsItemList();

    TOptionsItemList(const TOptionsItemList &) = delete;
    TOptionsItemList &operator=(const TOptionsItemList &) = delete;

    const QString &OptionsClassName() const { return FOptionsClassName; }
    int Count() const { return int(FItemList.size()); }
    // Throws std::out_of_range for an index outside the group.
    TOptionsItem *Item(int index) const;

    void Reset();
    void WriteIni();
    // The row passes of the Settings page, over every item in list order.
    void CreateControls();
    void FreeControls();
    void SetValueToControl();
    void SetDefaultValueToControl();
    void SetControlToValue();

    QString GetString(int index) const;
    std::int32_t GetInteger(int index) const;
    float GetSingle(int index) const;
    bool GetBoolean(int index) const;
    TAlphaColor GetColor(int index) const;
    void SetString(int index, const QString &value);
    void SetInteger(int index, std::int32_t value);
    void SetSingle(int index, float value);
    void SetBoolean(int index, bool value);
    void SetColor(int index, TAlphaColor value);

protected:
    // Makes one item per line, in order; the first failure is logged under where and ends it.
    void CreateItems(const char *const *lines, int count, const QString &where);
    // Runs op on every item in list order; the first failure is logged and ends the pass.
    void ForEachItem(const QString &where, const std::function<void(TOptionsItem &)> &op);
    void ClearOptionsItems();

    TMemIniFile *FIni = nullptr;
    std::vector<std::unique_ptr<TOptionsItem>> FItemList;
    QWidget *FParent = nullptr;
    TNotifyEvent FOnChange;
    QString FOptionsClassName;
};

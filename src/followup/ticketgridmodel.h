// Read-only table of the loaded tickets behind the grid asgTickets.
// Before any retrieval it is the designed empty grid of 10 rows x 5 columns.
// After a retrieval it has the ten column headers and one row per ticket:
// with at least one ticket the header row is fixed (shown by the view as its
// horizontal header, HeaderRowFixed() true); with none, the headers are an
// ordinary first row and the view hides its header.
//
// Grid coordinates (GridRowCount, GridColumnCount, CellText) always count the
// header row as row 0 after a retrieval, whether it is fixed or not: they are
// what the grid holds, cell by cell, for the workbook export, with every
// text whole.
//
// What a cell shows on screen (data) is the first line of its text, cut
// after cShownChars characters: a ticket title of megabytes would otherwise
// stall every paint and every column sizing. The workbook (up to its own
// cell limit) and the report keep the full text.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/restrecords.h"

class TTicketGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int cDesignedRows = 10;
    static constexpr int cDesignedColumns = 5;
    static constexpr int cColumns = 10;
    // The most characters (Unicode code points) a cell shows; a longer or a
    // multi-line text is cut and ends with cEllipsis.
    static constexpr std::size_t cShownChars = 1000;
    static constexpr std::string_view cEllipsis = "\u2026";
    enum TColumn {
        colType,
        colId,
        colOrganization,
        colPriority,
        colTitle,
        colCreationDate,
        colStatus,
        colAssignedTeam,
        colAssignedUser,
        colLastUpdate
    };

    // The rows of tickets as the grid shows them (the header row aside),
    // kept compact: whole ticket records are large, and the grid may hold
    // tens of thousands of them. They keep what they show themselves, so
    // that they never point into a list that a later command replaces. Rows
    // can be made aside, a part at a time, while a list is being built, on
    // any thread: the parts are kept as they were made, never moved again.
    class TRows {
    public:
        // Adds one row for each ticket of pTickets from pFirst on.
        void Append(const tyRestTickets& pTickets, std::size_t pFirst = 0);
        // Adds the rows of pRows after these; pRows is left empty.
        void Append(TRows&& pRows);
        void Clear();
        std::size_t Size() const { return FEnds.empty() ? 0 : FEnds.back(); }
        // True when these are the rows of pTickets: one per ticket, in the
        // same order, with the same ids (from pFirst on: those before were
        // compared already).
        bool RowsOf(const tyRestTickets& pTickets, std::size_t pFirst = 0) const;

        // Cells by row (0: the first ticket) and column, as the model's.
        QString CellText(std::size_t pRow, int pColumn) const;
        bool CellUtf8(std::size_t pRow, int pColumn, std::string_view& pText) const;
        bool CellDateTime(std::size_t pRow, int pColumn, TDateTime& pValue) const;

    private:
        // The ticket fields shown as they are, in the order a row keeps them.
        static constexpr int cTextFields = 7;
        // The text fields of every row lie one after the other in FTexts (no
        // text of its own per field, so filling and dropping the grid costs
        // no allocation per cell); a row keeps where each starts, and where
        // the last ends. Display texts are made on demand.
        struct tyRow {
            std::array<std::size_t, cTextFields + 1> Bounds{};
            std::int32_t Id = 0;
            TDateTime CreationDate = 0;
            TDateTime LastUpdate = 0;
        };
        // The rows of one Append and their texts.
        struct tyPart {
            std::vector<tyRow> Rows;
            std::string Texts;
        };
        // The field a column shows as it is (0 .. cTextFields-1), else -1.
        static int TextField(int pColumn);
        static std::string_view FieldText(const tyPart& pPart, const tyRow& pRow, int pField);
        // The part that holds row pRow (< Size()), and the row within it.
        std::pair<const tyPart*, const tyRow*> RowAt(std::size_t pRow) const;

        std::vector<tyPart> FParts;
        std::vector<std::size_t> FEnds; // the rows up to the end of each part
    };

    // The part of a cell's UTF-8 text that the cell shows: its first line
    // that is not empty, at most cShownChars characters of it (a view into
    // pUtf8). It ends between two characters, never inside a UTF-8 sequence,
    // and a little earlier where the limit would part a combining mark, an
    // emoji modifier or a joiner from its character. Cut when more than line
    // breaks follows, which the cell marks with cEllipsis.
    struct tyShownPart {
        std::string_view Text;
        bool Cut = false;
    };
    static tyShownPart ShownPart(std::string_view pUtf8);
    // The text a cell shows for its UTF-8 text: the shown part, with
    // cEllipsis when it was cut.
    static QString ShownText(std::string_view pUtf8);
    static std::string ShownUtf8(std::string_view pUtf8);

    explicit TTicketGridModel(QObject* pParent = nullptr);

    // Replaces the content by the headers and one row per ticket.
    void SetTickets(const tyRestTickets& pTickets);
    // The same with rows made aside (see TRows), which the model takes.
    void SetRows(TRows&& pRows);
    const TRows& Rows() const { return FRows; }
    bool HeaderRowFixed() const { return FHeaderRowFixed; }
    // True until the first SetTickets.
    bool Designed() const { return FDesigned; }
    // The ten column headers.
    static QStringList Headers();

    // The whole grid, header row included (see above).
    int GridRowCount() const;
    int GridColumnCount() const;
    QString CellText(int pRow, int pColumn) const;
    // True, with the UTF-8 text in pText, when the cell shows a ticket's text
    // field as it is (type, organization, priority, title, status, team,
    // user). Lets a caller read many cells without making texts; pText
    // serves until the content changes (SetTickets, SetRows).
    bool CellUtf8(int pRow, int pColumn, std::string_view& pText) const;
    // True, with the value in pValue, when the cell shows a date and time
    // (its text is DateTimeToShortStr of that value).
    bool CellDateTime(int pRow, int pColumn, TDateTime& pValue) const;

    int rowCount(const QModelIndex& pParent = {}) const override;
    int columnCount(const QModelIndex& pParent = {}) const override;
    QVariant data(const QModelIndex& pIndex, int pRole = Qt::DisplayRole) const override;
    QVariant headerData(int pSection, Qt::Orientation pOrientation,
                        int pRole = Qt::DisplayRole) const override;

private:
    bool FDesigned = true;
    bool FHeaderRowFixed = false;
    TRows FRows;
};

/*
 * Runs a popup menu inside a parent component, with pages of rows that may be split into chips.
 * show stores the pages and opens page 0, and openPage resets the selection and has measurePage
 * size and place the menu. Mouse and keys move one shared selection, selectedRow and selectedChip,
 * which paint highlights and notifyHelp describes. A pick ends in activate, which closes the menu
 * before it calls the callback. Layout, hit testing and painting add up the same row heights and
 * chip cells, so a change to one must be made in the others.
 */
#include "gui/controls/InlineMenu.h"

#include "gui/controls/Palette.h"

#include <cmath>

namespace
{
juce::Font itemFont() { return juce::Font (InlineMenu::itemFontHeight); }
juce::Font headerFont() { return juce::Font (InlineMenu::headerFontHeight); }

int textWidth (const juce::Font& font, const juce::String& text)
{
    // Rounds up, so a fractional width does not cost the text its last pixel.
    return (int) std::ceil (font.getStringWidthFloat (text));
}

// Gives rows() something to return by reference when no page is open.
const InlineMenu::Page emptyPage;
} // namespace

InlineMenu::InlineMenu()
{
    setWantsKeyboardFocus (true);
    setVisible (false);
    backdrop.setVisible (false);
    // A click on the backdrop closes the menu without calling onPick.
    backdrop.onClick = [this] { dismiss(); };
}

InlineMenu::~InlineMenu()
{
    // show puts the backdrop into the menu's parent, not into the menu, so it is taken out there.
    if (auto* parent = backdrop.getParentComponent())
        parent->removeChildComponent (&backdrop);
}

InlineMenu::Item InlineMenu::makeItem (int id, juce::String text, bool enabled, bool ticked, juce::String help)
{
    Item item;
    item.id = id;
    item.text = std::move (text);
    item.enabled = enabled;
    item.ticked = ticked;
    item.help = std::move (help);
    return item;
}

InlineMenu::Item InlineMenu::makeHeader (juce::String text)
{
    Item item;
    item.text = std::move (text);
    // rowAt and moveSelection pass over a disabled row, and also test the header flag itself.
    item.enabled = false;
    item.header = true;
    return item;
}

InlineMenu::Item InlineMenu::makeSeparator()
{
    Item item;
    item.enabled = false;
    item.separator = true;
    return item;
}

int InlineMenu::heightOf (const Item& item)
{
    if (item.separator)
        return separatorHeight;
    return item.header ? headerHeight : rowHeight;
}

const InlineMenu::Page& InlineMenu::rows() const
{
    return page >= 0 && page < (int) pages.size() ? pages[(size_t) page] : emptyPage;
}

bool InlineMenu::isValidRow (int row) const { return row >= 0 && row < (int) rows().size(); }

int InlineMenu::rowTop (int row) const
{
    // The 4 is the top padding that rowUnder and paint start from too. A row past the end gives
    // the bottom of the last row.
    int y = 4;
    for (int i = 0; i < row && i < (int) rows().size(); ++i)
        y += heightOf (rows()[(size_t) i]);
    return y;
}

void InlineMenu::show (juce::Component* parent, juce::Point<int> anchorPoint, juce::Rectangle<int> allowedArea,
                       std::vector<Page> newPages, std::function<void (int)> pickCallback)
{
    // Returns before anything is stored, so a menu that is already open stays as it is.
    if (newPages.empty() || parent == nullptr)
        return;

    pages = std::move (newPages);
    onPick = std::move (pickCallback);
    // Anchor and area are in the parent's coordinates, because measurePage passes positions
    // derived from them to setBounds.
    anchor = anchorPoint;
    area = allowedArea;

    if (backdrop.getParentComponent() != parent)
        parent->addChildComponent (backdrop);
    if (getParentComponent() != parent)
        parent->addChildComponent (this);

    backdrop.setBounds (area);
    backdrop.setVisible (true);
    // The backdrop goes to the front first and the menu after it; the other way round the backdrop
    // would cover the menu and take its clicks.
    backdrop.toFront (false);
    toFront (true);

    openPage (0);
    setVisible (true);
    // Focus can only go to a component that is showing, so this comes after setVisible.
    grabKeyboardFocus();
}

void InlineMenu::dismiss()
{
    setVisible (false);
    backdrop.setVisible (false);
    // Invalidates every reference into rows(), so callers must copy what they need first.
    pages.clear();
    onPick = nullptr;
    page = 0;
    selectedRow = selectedChip = hoverHelpRow = -1;
}

void InlineMenu::openPage (int n)
{
    // A page number out of range is ignored and the current page stays open.
    if (n < 0 || n >= (int) pages.size())
        return;
    page = n;
    selectedRow = selectedChip = hoverHelpRow = -1;
    if (onHelp)
        onHelp ({});
    measurePage();
    repaint();
}

void InlineMenu::measurePage()
{
    const auto items = itemFont(), headers = headerFont();
    // 4 pixels of padding above the rows and 4 below.
    int height = 8;
    int width = 150;
    for (const auto& row : rows())
    {
        height += heightOf (row);
        if (row.separator)
            continue;
        const auto& font = row.header ? headers : items;
        if (row.chips.empty())
            width = juce::jmax (width, textWidth (font, row.text) + 38);
        else
        {
            int widest = 0;
            for (const auto& chip : row.chips)
                widest = juce::jmax (widest, textWidth (font, chip.label) + 30);
            // Cells are equally wide, so the widest label sets them all: three chips with a widest
            // label of 40 need 3 * 70 + 4 = 214.
            width = juce::jmax (width, (int) row.chips.size() * widest + 4);
        }
    }
    width = juce::jmin (width, 380);
    // Applied last, so a narrow area wins even over the minimum of 150.
    width = juce::jmin (width, area.getWidth() - 8);

    int x = anchor.x;
    if (x + width > area.getRight() - 4)
        x = area.getRight() - 4 - width;

    int y = anchor.y;
    if (y + height > area.getBottom() - 4)
    {
        // Too low below the anchor, so the menu flips above it: with the area's bottom at 300, an
        // anchor at 250 and a height of 100, y becomes 150.
        y = anchor.y - height;
        if (y < area.getY() + 4)
        {
            // It fits neither below nor above, so it is set against the bottom edge and moved
            // beside the anchor if either side has room.
            y = area.getBottom() - 4 - height;
            if (anchor.x + 4 + width <= area.getRight() - 4)
                x = anchor.x + 4;
            else if (anchor.x - 4 - width >= area.getX() + 4)
                x = anchor.x - 4 - width;
        }
    }

    // The width already fits the area, but the height may not; clamping to the top last keeps the
    // first rows in view.
    x = juce::jmax (x, area.getX() + 4);
    y = juce::jmax (y, area.getY() + 4);
    setBounds (x, y, width, height);
}

int InlineMenu::chipAt (int row, int x) const
{
    if (! isValidRow (row))
        return -1;
    const auto& item = rows()[(size_t) row];
    const auto n = (int) item.chips.size();
    const auto w = getWidth();
    if (n == 0 || x < 2 || x >= w - 2)
        return -1;
    const auto cell = (w - 4) / n;
    // The division drops a remainder, which belongs to the last chip: with width 204 and 3 chips a
    // cell is 66, and x = 201 gives 3, cut to 2. The lower bound of 1 prevents a division by zero.
    const auto i = juce::jmin ((x - 2) / juce::jmax (cell, 1), n - 1);
    // A chip with an id of 0 or less is a blank cell and cannot be hit, except in a header, where
    // ids do not count.
    return item.header || item.chips[(size_t) i].id > 0 ? i : -1;
}

// Finds the row by geometry alone, including headers, separators and disabled rows; rowAt narrows
// this to rows that can be picked. The padding gives -1.
int InlineMenu::rowUnder (juce::Point<int> point) const
{
    if (pages.empty() || ! getLocalBounds().contains (point))
        return -1;
    int y = 4;
    for (int i = 0; i < (int) rows().size(); ++i)
    {
        const auto h = heightOf (rows()[(size_t) i]);
        if (point.y >= y && point.y < y + h)
            return i;
        y += h;
    }
    return -1;
}

int InlineMenu::rowAt (juce::Point<int> point) const
{
    const auto r = rowUnder (point);
    if (r < 0)
        return -1;
    const auto& item = rows()[(size_t) r];
    if (item.separator || item.header || ! item.enabled)
        return -1;
    if (! item.chips.empty() && chipAt (r, point.x) < 0)
        return -1;
    return r;
}

void InlineMenu::notifyHelp()
{
    if (! onHelp)
        return;
    juce::String text;
    // A selected row takes precedence over a hovered disabled one. With neither, the empty text is
    // still sent and replaces the previous help.
    if (! isValidRow (selectedRow))
    {
        if (isValidRow (hoverHelpRow))
            text = rows()[(size_t) hoverHelpRow].help;
    }
    else
    {
        const auto& item = rows()[(size_t) selectedRow];
        if (item.chips.empty())
            text = item.help;
        else if (selectedChip >= 0 && selectedChip < (int) item.chips.size())
            text = item.chips[(size_t) selectedChip].help;
    }
    onHelp (text);
}

void InlineMenu::moveSelection (int step)
{
    int i = selectedRow + step;
    // With nothing selected, a step of 1 starts at row 0, while a step of -1 gives -2 and ends
    // here.
    if (i < 0)
        return;
    // Searches in the direction of step, which must not be 0, for the next row that can be picked.
    // There is no wrap: if the search runs off the end, the selection stays unchanged.
    for (; isValidRow (i); i += step)
    {
        const auto& item = rows()[(size_t) i];
        if (item.separator || item.header || ! item.enabled)
            continue;
        int chip = -1;
        if (! item.chips.empty())
        {
            // Keeps the chip column while moving between rows if that cell is usable, otherwise
            // takes the row's first usable chip.
            if (selectedChip >= 0 && selectedChip < (int) item.chips.size() && item.chips[(size_t) selectedChip].id > 0)
                chip = selectedChip;
            else
                for (int c = 0; c < (int) item.chips.size(); ++c)
                    if (item.chips[(size_t) c].id >= 1)
                    {
                        chip = c;
                        break;
                    }
            // A row whose chips are all blank is skipped like a disabled one.
            if (chip < 0)
                continue;
        }
        selectedRow = i;
        selectedChip = chip;
        hoverHelpRow = -1;
        notifyHelp();
        repaint();
        return;
    }
}

void InlineMenu::activate (int id, int row)
{
    // The lower left corner of the picked row in the parent's coordinates. It needs the row
    // heights, so it is computed before dismiss clears the pages.
    lastActivationPoint = getPosition() + juce::Point<int> (0, rowTop (row) + (isValidRow (row) ? heightOf (rows()[(size_t) row]) : 0));
    // dismiss sets onPick to null, so the callback is copied first. As it runs after the menu has
    // closed, it can call show again without its new pages being cleared here.
    auto pick = onPick;
    dismiss();
    if (pick)
        pick (id);
}

void InlineMenu::mouseMove (const juce::MouseEvent& e)
{
    const auto position = e.getPosition();
    const auto r = rowAt (position);
    int chip = -1, helpRow = -1;
    if (r >= 0)
    {
        if (! rows()[(size_t) r].chips.empty())
            chip = chipAt (r, position.x);
    }
    else
    {
        const auto under = rowUnder (position);
        if (under >= 0)
        {
            const auto& item = rows()[(size_t) under];
            // A disabled plain row cannot be selected but still shows its help while the mouse is
            // over it.
            if (! item.enabled && ! item.separator && ! item.header && item.chips.empty() && item.help.isNotEmpty())
                helpRow = under;
        }
    }

    if (r == selectedRow && chip == selectedChip)
    {
        // The highlight is unchanged here, so at most the help text is sent and no repaint is
        // needed.
        if (helpRow == hoverHelpRow)
            return;
        hoverHelpRow = helpRow;
        notifyHelp();
        return;
    }
    selectedRow = r;
    selectedChip = chip;
    hoverHelpRow = helpRow;
    notifyHelp();
    repaint();
}

void InlineMenu::mouseExit (const juce::MouseEvent&)
{
    if (selectedRow == -1 && hoverHelpRow == -1)
        return;
    // Read before the reset below; a hovered disabled row has no highlight, so leaving it needs no
    // repaint.
    const bool hadSelection = selectedRow != -1;
    selectedRow = selectedChip = hoverHelpRow = -1;
    if (onHelp)
        onHelp ({});
    if (hadSelection)
        repaint();
}

void InlineMenu::mouseUp (const juce::MouseEvent& e)
{
    const auto position = e.getPosition();
    const auto r = rowAt (position);
    if (r < 0)
        return;
    // A copy, because activate clears the pages the row lives in.
    const auto item = rows()[(size_t) r];
    if (item.chips.empty())
    {
        // Ids from -100 down are page links, not picks: -100 opens page 0 and -101 opens page 1.
        if (item.id <= -100)
            openPage (-100 - item.id);
        else
            activate (item.id, r);
        return;
    }
    const auto c = chipAt (r, position.x);
    if (c >= 0)
        activate (item.chips[(size_t) c].id, r);
}

// Returns true for keys the menu used; false lets the key travel on to other handlers. Escape is
// tested before the check for pages, so it is consumed even when there are none.
bool InlineMenu::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers();

    if (code == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        dismiss();
        return true;
    }
    if (pages.empty())
        return false;

    const auto count = (int) rows().size();
    if (code == juce::KeyPress::upKey)
    {
        moveSelection (-1);
        return true;
    }
    if (code == juce::KeyPress::downKey)
    {
        moveSelection (1);
        return true;
    }
    if (code == juce::KeyPress::homeKey)
    {
        // One before the first row, so the search begins at row 0.
        selectedRow = -1;
        moveSelection (1);
        return true;
    }
    if (code == juce::KeyPress::endKey)
    {
        const auto old = selectedRow;
        // One past the last row, so the search begins at the last one. If no row can be picked,
        // count is still there afterwards and the old selection is put back.
        selectedRow = count;
        moveSelection (-1);
        if (selectedRow == count)
            selectedRow = old;
        return true;
    }

    const bool rowSelected = isValidRow (selectedRow);
    const auto* item = rowSelected ? &rows()[(size_t) selectedRow] : nullptr;

    if (item != nullptr && ! item->chips.empty() && (code == juce::KeyPress::rightKey || code == juce::KeyPress::leftKey))
    {
        const auto n = (int) item->chips.size();
        const auto step = code == juce::KeyPress::rightKey ? 1 : -1;
        // Steps over blank chips and stops at the row's edge without wrapping.
        for (int c = selectedChip + step; c >= 0 && c < n; c += step)
        {
            if (item->chips[(size_t) c].id > 0)
            {
                selectedChip = c;
                notifyHelp();
                repaint();
                return true;
            }
        }
        if (code == juce::KeyPress::rightKey)
            return false;
        if (page == 0)
            return false;
        // Left with no usable chip before the current one acts as on a plain row: it goes back to
        // page 0, or is passed on if page 0 is open.
        openPage (0);
        return true;
    }

    if (code == juce::KeyPress::leftKey)
    {
        if (page == 0)
            return false;
        openPage (0);
        return true;
    }

    if (code == juce::KeyPress::returnKey || code == juce::KeyPress::rightKey)
    {
        if (item == nullptr)
            return false;
        const auto row = selectedRow;
        if (! item->chips.empty())
        {
            // Without a valid chip there is no id to pick, so the key is passed on.
            if (selectedChip < 0 || selectedChip >= (int) item->chips.size())
                return false;
            activate (item->chips[(size_t) selectedChip].id, row);
            return true;
        }
        // Return and Right both open a linked page, but only Return picks an ordinary row.
        if (item->id <= -100)
        {
            openPage (-100 - item->id);
            return true;
        }
        if (code == juce::KeyPress::returnKey)
        {
            activate (item->id, row);
            return true;
        }
        return false;
    }
    return false;
}

void InlineMenu::paint (juce::Graphics& g)
{
    syncPaletteFor (this);
    if (pages.empty())
        return;

    const auto& palette = currentPalette();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (palette[paletteIndex::overlayFill]);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (palette[paletteIndex::border]);
    g.drawRoundedRectangle (bounds.getX() + 0.7f, bounds.getY() + 0.7f, juce::jmax (0.0f, bounds.getWidth() - 1.4f),
                            juce::jmax (0.0f, bounds.getHeight() - 1.4f), 6.0f, 1.4f);

    const auto w = getWidth();
    const auto tick = [&] (float x0, float cy)
    {
        juce::Path p;
        p.startNewSubPath (x0, cy);
        p.lineTo (x0 + 3.5f, cy + 3.5f);
        p.lineTo (x0 + 9.0f, cy - 4.0f);
        g.setColour (palette[paletteIndex::accent]);
        g.strokePath (p, juce::PathStrokeType (1.8f));
    };
    const auto circle = [&] (float cx, float cy, bool on, bool enabled)
    {
        if (on)
        {
            g.setColour (palette[paletteIndex::accent]);
            g.fillEllipse (cx - 4.0f, cy - 4.0f, 8.0f, 8.0f);
        }
        else
        {
            g.setColour (palette[enabled ? paletteIndex::textDim : paletteIndex::textDisabled]);
            g.drawEllipse (cx - 3.25f, cy - 3.25f, 6.5f, 6.5f, 1.5f);
        }
    };

    int y = 4;
    for (int r = 0; r < (int) rows().size(); ++r)
    {
        const auto& item = rows()[(size_t) r];
        const auto h = heightOf (item);
        const auto cy = (float) y + (float) h / 2.0f;
        const auto n = (int) item.chips.size();
        const auto cell = n > 0 ? (w - 4) / n : 0;
        const auto chipLeft = [&] (int i) { return i * cell + 2; };
        // The last chip takes the remainder, as in chipAt: width 204 with 3 chips gives 66, 66 and
        // 68.
        const auto chipWidth = [&] (int i) { return i == n - 1 ? w - 2 - chipLeft (i) : cell; };

        if (item.separator)
        {
            g.setColour (palette[paletteIndex::separator]);
            g.fillRect (juce::Rectangle<float> (10.0f, (float) y + 3.0f, (float) w - 20.0f, 1.0f));
        }
        else if (item.header)
        {
            g.setColour (palette[paletteIndex::textDim]);
            g.setFont (headerFont());
            if (n == 0)
                g.drawText (item.text, 22, y, w - 38, h, juce::Justification::centredLeft, true);
            else
                for (int i = 0; i < n; ++i)
                    g.drawText (item.chips[(size_t) i].label, chipLeft (i) + 22, y, chipWidth (i) - 24, h,
                                juce::Justification::centredLeft, true);
        }
        else if (n > 0)
        {
            g.setFont (itemFont());
            for (int i = 0; i < n; ++i)
            {
                const auto& chip = item.chips[(size_t) i];
                // Leaves the cell empty but keeps its width, so the chips after it stay in their
                // columns.
                if (chip.id <= 0)
                    continue;
                const auto left = chipLeft (i), cw = chipWidth (i);
                if (r == selectedRow && i == selectedChip)
                {
                    g.setColour (palette[paletteIndex::highlightFill]);
                    g.fillRect (left, y, cw, h);
                }
                g.setColour (palette[item.enabled ? paletteIndex::text : paletteIndex::textDisabled]);
                g.drawText (chip.label, left + 22, y, cw - 24, h, juce::Justification::centredLeft, true);
                // A radio chip shows its circle whether ticked or not; the tick mark appears only
                // when set.
                if (chip.radio)
                    circle ((float) left + 9.5f, cy, chip.ticked, item.enabled);
                else if (chip.ticked)
                    tick ((float) left + 5.0f, cy);
            }
        }
        else
        {
            if (r == selectedRow)
            {
                g.setColour (palette[paletteIndex::highlightFill]);
                g.fillRect (2, y, w - 4, h);
            }
            g.setColour (palette[item.enabled ? paletteIndex::text : paletteIndex::textDisabled]);
            g.setFont (itemFont());
            g.drawText (item.text, 22, y, w - 38, h, juce::Justification::centredLeft, true);
            if (item.radio)
                circle (11.5f, cy, item.ticked, item.enabled);
            else if (item.ticked)
                tick (7.0f, cy);
            // Only links to a later page get the arrow: on page 0, id -102 leads to page 2 and
            // shows it, while on page 1 a link back with id -100 does not.
            if (item.id <= -100 && -100 - item.id > page)
            {
                juce::Path chevron;
                chevron.startNewSubPath ((float) w - 13.5f, cy - 4.0f);
                chevron.lineTo ((float) w - 9.0f, cy);
                chevron.lineTo ((float) w - 13.5f, cy + 4.0f);
                g.setColour (palette[paletteIndex::textDim]);
                g.strokePath (chevron, juce::PathStrokeType (1.5f));
            }
        }
        y += h;
    }
}

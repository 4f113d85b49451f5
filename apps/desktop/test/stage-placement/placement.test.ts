import { describe, expect, it } from 'vitest';

import {
  clickedBox,
  defaultSize,
  draggedBox,
  draggedWidth,
  nextObjectName,
  pictureName,
  pictureSize,
  placementSpec,
  steppedWidth,
  widthLabel,
} from '../../src/stage/placement/placement';

const text = placementSpec('text')!;
const wide = { width: 1280, height: 720 };
const half = { width: 640, height: 360 };

describe('placement sizes', () => {
  it.each([
    ['text', wide, { width: 360, height: 72 }],
    ['text', half, { width: 180, height: 36 }],
    ['widget', { width: 500, height: 200 }, { width: 297, height: 141 }],
    ['marker', { width: 10, height: 10 }, { width: 1, height: 1 }],
  ])('a %s on %j defaults to %j', (id, canvas, size) => {
    expect(defaultSize(placementSpec(id)!, canvas)).toEqual(size);
  });

  it('places a click at the point, kept inside, and a click off the slide at the visible centre', () => {
    expect(clickedBox(text, wide, { x: 640, y: 360 }, { x: 0, y: 0 })).toEqual({
      x: 460,
      y: 324,
      width: 360,
      height: 72,
    });
    expect(clickedBox(text, wide, { x: 1270, y: 5 }, { x: 0, y: 0 })).toEqual({ x: 920, y: 0, width: 360, height: 72 });
    expect(clickedBox(text, wide, { x: -50, y: 100 }, { x: 300, y: 200 })).toEqual({
      x: 120,
      y: 164,
      width: 360,
      height: 72,
    });
  });

  it('counts a drag of 3 × 3 pixels as a click', () => {
    expect(draggedBox(text, wide, { x: 100, y: 100 }, { x: 103, y: 103 }, false)).toBeUndefined();
  });

  it.each([
    ['a plain drag', { x: 100, y: 100 }, { x: 300, y: 180 }, false, { x: 100, y: 100, width: 200, height: 80 }],
    ['a drag up and left', { x: 300, y: 180 }, { x: 100, y: 100 }, false, { x: 100, y: 100, width: 200, height: 80 }],
    [
      'a drag past the edge',
      { x: 1200, y: 700 },
      { x: 1500, y: 900 },
      false,
      { x: 1200, y: 696, width: 80, height: 24 },
    ],
    ['a drag below the minimum', { x: 10, y: 10 }, { x: 20, y: 15 }, false, { x: 10, y: 10, width: 40, height: 24 }],
    [
      'Shift keeps the 5:1 ratio',
      { x: 100, y: 100 },
      { x: 200, y: 300 },
      true,
      { x: 100, y: 100, width: 1000, height: 200 },
    ],
    [
      'Shift shrinks to stay inside',
      { x: 1000, y: 100 },
      { x: 1100, y: 300 },
      true,
      { x: 1000, y: 100, width: 280, height: 56 },
    ],
  ])('%s', (_, start, end, shift, box) => {
    expect(draggedBox(text, wide, start, end, shift)).toEqual(box);
  });

  it('gives a line kind a height of at least 8', () => {
    const line = {
      id: 'shape:line',
      label: 'Line',
      baseSize: { width: 240, height: 8 },
      minSize: { width: 24, height: 2 },
      line: true,
    };
    expect(draggedBox(line, wide, { x: 10, y: 10 }, { x: 210, y: 11 }, false)).toEqual({
      x: 10,
      y: 10,
      width: 200,
      height: 8,
    });
  });
});

describe('names of new objects', () => {
  it('numbers one past the highest number used in that form', () => {
    expect(nextObjectName('Text box', [])).toBe('Text box 1');
    expect(nextObjectName('Text box', ['Text box 1', 'Text box 7', 'Text box x', 'Button 9'])).toBe('Text box 8');
    expect(nextObjectName('Shape (a)', ['Shape (a) 2'])).toBe('Shape (a) 3');
  });

  it.each([
    ['C:\\photos\\my_holiday-2024.final.png', 'my holiday 2024 final'],
    ['folder/  spaced__name .jpg', 'spaced name'],
    ['.png', 'Image'],
    [`${'a'.repeat(130)}.png`, 'a'.repeat(120)],
  ])('names the picture %j as %j', (file, name) => {
    expect(pictureName(file)).toBe(name);
  });

  it('fits a picture into 640 × 400 and never below 16', () => {
    expect(pictureSize({ width: 1280, height: 400 })).toEqual({ width: 640, height: 200 });
    expect(pictureSize({ width: 300, height: 200 })).toEqual({ width: 300, height: 200 });
    expect(pictureSize({ width: 10000, height: 10 })).toEqual({ width: 640, height: 16 });
  });
});

describe('block media widths', () => {
  const column = { left: 100, width: 1000 };
  it('snaps to the nearest preset unless Alt is held', () => {
    expect(draggedWidth(570, column, 'left', true)).toBe(60);
    expect(draggedWidth(570, column, 'left', false)).toBe(47);
    expect(draggedWidth(600, column, 'right', false)).toBe(50);
    expect(draggedWidth(950, column, 'center', false)).toBe(70);
    expect(draggedWidth(101, column, 'left', false)).toBe(10);
  });

  it.each([
    [60, 'ArrowRight', 80],
    [60, 'ArrowUp', 80],
    [60, 'ArrowLeft', 33],
    [47, 'ArrowDown', 33],
    [47, 'ArrowRight', 60],
    [100, 'ArrowRight', undefined],
    [50, 'Home', 33],
    [50, 'End', 100],
  ])('from %d, %s steps to %s', (from, key, to) => {
    expect(steppedWidth(from, key)).toBe(to);
  });

  it('labels widths by preset or as custom', () => {
    expect(widthLabel(60)).toBe('Medium · 60%');
    expect(widthLabel(100)).toBe('Full width · 100%');
    expect(widthLabel(47.25)).toBe('Custom · 47.3%');
  });
});

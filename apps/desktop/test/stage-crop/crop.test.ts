import { OperationLog } from '@dunmarrow/ops';
import { describe, expect, it } from 'vitest';

import {
  ALL_EDGES_NEEDED,
  applyCrop,
  cropChange,
  isPicture,
  parseEdge,
  shownCrop,
} from '../../src/stage/crop/crop-form';
import {
  createReplaceImageInput,
  PROJECT_CHANGED,
  replaceImageRefusal,
  replacePicture,
  SELECT_PICTURE,
  type ReplaceContext,
} from '../../src/stage/crop/replace-image';
import { takesDirection, transitionLabel } from '../../src/stage/crop/transitions';

const empty = { left: '', top: '', right: '', bottom: '' };

describe('crop form', () => {
  it.each([
    ['12.5 %', 0.125],
    ['  7%', 0.07],
    ['0', 0],
    ['99.99', 0.9999],
    ['33.33333', 0.3333],
  ])('reads %j as %d', (typed, fraction) => {
    expect(parseEdge('left', typed)).toEqual({ fraction });
  });

  it.each(['100', '-1', 'abc', '1e1', '0x10', '5%%'])('refuses %j with the rule as it is', (typed) => {
    expect(parseEdge('top', typed)).toEqual({
      message: 'Crop top must be a percent from 0 up to but not including 100.',
    });
  });

  it('needs all four edges for a first crop', () => {
    expect(cropChange(undefined, empty)).toEqual({ kind: 'unchanged' });
    expect(cropChange(undefined, { ...empty, left: '10' })).toEqual({ kind: 'error', message: ALL_EDGES_NEEDED });
    expect(cropChange(undefined, { left: '10', top: '0', right: '5 %', bottom: '0' })).toEqual({
      kind: 'set',
      edges: { left: 0.1, top: 0, right: 0.05, bottom: 0 },
    });
  });

  it('changes only the edges that differ from an existing crop, and clearing one removes only that edge', () => {
    const crop = { left: 0.1, top: 0.2, right: 0.05, bottom: 0.12345 };
    const shown = shownCrop(crop);
    expect(shown).toEqual({ left: '10', top: '20', right: '5', bottom: '12.3' });
    expect(cropChange(crop, shown)).toEqual({ kind: 'unchanged' });
    expect(cropChange(crop, { ...shown, top: '' })).toEqual({ kind: 'set', edges: { top: null } });
    expect(cropChange(crop, { ...shown, left: '10.0' })).toEqual({ kind: 'unchanged' });
    expect(cropChange(crop, { ...shown, right: '6' })).toEqual({ kind: 'set', edges: { right: 0.06 } });
  });

  it('applies a crop through the picture builder as one batch', () => {
    const doc: any = course();
    const log = new OperationLog(doc);
    const documents = { doc, edit: (label: string, ops: any[]) => log.applyBatch({ author: 'user', label, ops }, doc) };
    const entry = applyCrop(documents, { objectId: 'p1', slideId: 's1' }, { left: 0.125, top: 0, right: 0, bottom: 0 });
    expect(entry!.label).toBe('Crop image');
    expect(doc.slides[0].objects[0].image.crop).toEqual({ left: 0.125, top: 0, right: 0, bottom: 0 });
  });

  it('knows a picture from other objects', () => {
    expect(isPicture({ type: 'image' })).toBe(true);
    expect(isPicture({ type: 'vector', image: { assetId: 'a' } })).toBe(true);
    expect(isPicture({ type: 'vector', image: { assetId: 'a' }, shape: { pathData: 'M0 0' } })).toBe(false);
    expect(isPicture({ type: 'shape' })).toBe(false);
  });
});

const PNG = new Uint8Array([
  0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52, 0, 0, 0, 2, 0, 0, 0, 3, 8, 6, 0,
  0, 0, 0, 0, 0, 0,
]);

function course(): any {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    assets: [
      {
        id: 'a1',
        type: 'image',
        uri: 'assets/photo.png',
        mimeType: 'image/png',
        width: 2,
        height: 3,
        availability: 'present',
      },
    ],
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        objects: [
          {
            id: 'p1',
            type: 'image',
            name: 'Photo',
            bounds: { x: 0, y: 0, width: 20, height: 30 },
            image: { assetId: 'a1' },
          },
          { id: 'p2', type: 'image', bounds: { x: 0, y: 0, width: 20, height: 30 }, image: {} },
        ],
      },
    ],
  };
}

function context(doc: any) {
  const log = new OperationLog(doc);
  let store: any;
  const ctx: ReplaceContext & { persistentFlag: boolean } = {
    doc,
    log,
    persistentFlag: false,
    get persistent() {
      return this.persistentFlag;
    },
    edit: (label, ops) => log.applyBatch({ author: 'user', label, ops }, doc),
    store: () => store,
    adoptStore: (s) => void (store = s),
  };
  return ctx;
}

describe('replace image', () => {
  it('refuses without a picture and for a picture without a recorded file', () => {
    const doc = course();
    expect(replaceImageRefusal(doc, 's1', undefined)).toBe(SELECT_PICTURE);
    expect(replaceImageRefusal(doc, 's1', { type: 'text' })).toBe(SELECT_PICTURE);
    expect(replaceImageRefusal(doc, 's1', doc.slides[0].objects[1])).toBe(
      'No image file is recorded for the picture, so there is nothing to replace.',
    );
  });

  it('replaces the file in one batch, keeping the course in an in-memory store when it has none', async () => {
    const doc = course();
    const ctx = context(doc);
    const result = await replacePicture(
      ctx,
      { object: doc.slides[0].objects[0], slideId: 's1' },
      { name: 'new.png', type: 'image/png', bytes: async () => PNG },
    );
    expect(result).toEqual({ ok: true, message: 'Replaced the image in Photo with new.png.' });
    expect(ctx.log.entries).toHaveLength(1);
    expect(doc.assets[0].uri).toBe('assets/photo-2.png');
    expect(await ctx.store()!.exists('assets/photo-2.png')).toBe(true);
  });

  it('refuses when the course is saved into a folder while the file is read', async () => {
    const doc = course();
    const ctx = context(doc);
    const result = await replacePicture(
      ctx,
      { object: doc.slides[0].objects[0], slideId: 's1' },
      {
        name: 'new.png',
        type: 'image/png',
        bytes: async () => {
          ctx.persistentFlag = true;
          return PNG;
        },
      },
    );
    expect(result).toEqual({ ok: false, message: PROJECT_CHANGED });
    expect(ctx.log.entries).toHaveLength(0);
  });

  it('keeps one hidden chooser, re-created when detached and removed when disposed', () => {
    const chooser = createReplaceImageInput();
    const input = chooser.element();
    expect(input.accept).toBe('image/png,image/jpeg,image/gif,image/webp,image/svg+xml');
    expect(input.getAttribute('aria-label')).toBe('Replace image file');
    expect(input.tabIndex).toBe(-1);
    expect(chooser.element()).toBe(input);
    input.remove();
    const again = chooser.element();
    expect(again).not.toBe(input);
    expect(document.querySelectorAll('[data-replace-image-input]')).toHaveLength(1);
    chooser.dispose();
    expect(document.querySelector('[data-replace-image-input]')).toBeNull();
  });
});

describe('transition words', () => {
  it('labels effects and says which take a direction', () => {
    expect(transitionLabel('uncover')).toBe('Uncover');
    expect(transitionLabel('ripple')).toBe('This transition');
    expect(transitionLabel(undefined)).toBe('None');
    expect(['push', 'wipe', 'cover', 'uncover', 'fade', 'zoom', 'morph'].filter(takesDirection)).toEqual([
      'push',
      'wipe',
      'cover',
      'uncover',
    ]);
  });
});

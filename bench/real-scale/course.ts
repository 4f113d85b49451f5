// Generated courses shaped like large converted packages: many objects per slide with styled runs and
// the source's own data kept beside them, click triggers on most objects, and pictures of their own.
import { deflateSync, crc32 } from 'node:zlib';

import type { JsonObject } from '../../packages/ops/src';

export interface Shape {
  name: string;
  /** Objects on each slide. */
  objects: number[];
  /** Triggers per slide (click on an object, then go to another slide). */
  triggersPerSlide: number;
  pictures: number;
  /** Entries of the source record kept beside each object. */
  recordEntries: number;
}

/** 56 slides, 3,600 objects, 2,800 triggers, 1,000 pictures. */
export function wideShape(scale = 1): Shape {
  const slides = Math.max(2, Math.round(56 * scale));
  return {
    name: 'generated-56',
    objects: Array.from({ length: slides }, (_, i) => 50 + ((i * 37) % 29)),
    triggersPerSlide: 50,
    pictures: Math.max(4, Math.round(1000 * scale)),
    recordEntries: 12,
  };
}

/** 30 slides of 200 to 600 objects each. */
export function denseShape(scale = 1): Shape {
  const slides = Math.max(2, Math.round(30 * scale));
  return {
    name: 'generated-30',
    objects: Array.from({ length: slides }, (_, i) => Math.round((200 + ((i * 137) % 401)) * Math.max(scale, 0.05))),
    triggersPerSlide: 20,
    pictures: Math.max(4, Math.round(300 * scale)),
    recordEntries: 2,
  };
}

function chunk(type: string, data: Buffer): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
  return Buffer.concat([head, data, crc]);
}

/** A small PNG of two colour bands, different for every index. */
export function picture(index: number, width = 96, height = 64): Uint8Array {
  const rows: Buffer[] = [];
  const a = [(index * 67) % 256, (index * 131) % 256, (index * 29) % 256];
  const b = [255 - a[0]!, 255 - a[1]!, 255 - a[2]!];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) row.set(y < height / 2 ? a : b, 1 + x * 3);
    rows.push(row);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return new Uint8Array(
    Buffer.concat([
      Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
      chunk('IHDR', ihdr),
      chunk('IDAT', deflateSync(Buffer.concat(rows))),
      chunk('IEND', Buffer.alloc(0)),
    ]),
  );
}

const WORDS =
  'the learner reads each step of the procedure and checks the result before going on to the next part'.split(' ');

function sentence(seed: number, words: number): string {
  return Array.from({ length: words }, (_, i) => WORDS[(seed + i * 7) % WORDS.length]).join(' ');
}

// What a converter keeps of the source beside each object: a few kilobytes of the original record.
function sourceRecord(seed: number, entries: number): JsonObject {
  return {
    storyline: {
      record: Array.from({ length: entries }, (_, i) => ({
        key: `p${i}`,
        value: sentence(seed + i, 14),
        flags: [i % 2 === 0, i % 3 === 0],
      })),
    },
  };
}

function styledText(seed: number, paragraphs: number): JsonObject {
  const list = Array.from({ length: paragraphs }, (_, p) => sentence(seed + p, 10));
  return {
    plain: list.join('\n'),
    paragraphs: list.map((text, p) => ({
      runs: [
        { text: text.slice(0, 20), style: { fontSizePt: 18, bold: true, color: '#1f2937' } },
        { text: text.slice(20), style: { fontSizePt: 16, color: p % 2 ? '#374151' : '#111827' } },
      ],
    })),
  };
}

export interface GeneratedProject {
  doc: JsonObject;
  files: Map<string, Uint8Array>;
  objects: number;
  triggers: number;
}

export function generatedProject(shape: Shape): GeneratedProject {
  const files = new Map<string, Uint8Array>();
  const assets: JsonObject[] = [];
  for (let i = 0; i < shape.pictures; i++) {
    const path = `assets/media/picture-${i}.png`;
    files.set(path, picture(i));
    assets.push({
      id: `img${i}`,
      type: 'image',
      uri: path,
      availability: 'present',
      mimeType: 'image/png',
      width: 96,
      height: 64,
    });
  }
  const slideCount = shape.objects.length;
  const totalObjects = shape.objects.reduce((a, b) => a + b, 0);
  let picturesLeft = shape.pictures;
  let objectsLeft = totalObjects;
  let nextPicture = 0;
  let triggers = 0;
  const slides = shape.objects.map((count, i) => {
    // Pictures spread over the course in proportion to the objects.
    const here = Math.min(picturesLeft, Math.round((picturesLeft * count) / Math.max(1, objectsLeft)));
    picturesLeft -= here;
    objectsLeft -= count;
    const objects: JsonObject[] = [];
    for (let j = 0; j < count; j++) {
      const bounds = {
        x: (j * 53) % 1180,
        y: (j * 31) % 660,
        width: 96 + (j % 5) * 20,
        height: 40 + (j % 3) * 12,
      };
      const id = `o${i}-${j}`;
      let object: JsonObject;
      if (j < here) {
        object = {
          id,
          name: `Picture ${j + 1}`,
          type: 'image',
          bounds,
          image: { assetId: `img${nextPicture++}` },
          accessibility: { altText: sentence(i + j, 4) },
        };
      } else if (j % 3 === 0) {
        object = {
          id,
          name: `Shape ${j + 1}`,
          type: 'shape',
          bounds,
          shape: { kind: 'roundedRectangle', cornerRadiusPx: 6, fill: { type: 'solid', color: '#dbeafe' } },
          text: styledText(i * 1000 + j, 1),
        };
      } else {
        object = { id, name: `Text ${j + 1}`, type: 'text', bounds, text: styledText(i * 1000 + j, 2) };
      }
      object.vendorExtensions = sourceRecord(i * 1000 + j, shape.recordEntries);
      objects.push(object);
    }
    const slideTriggers = Array.from({ length: Math.min(shape.triggersPerSlide, count) }, (_, k) => ({
      id: `t${i}-${k}`,
      event: { type: 'click', objectId: `o${i}-${k}` },
      actions: [{ type: 'goToSlide', slideId: `s${(i + 1 + k) % slideCount}` }],
    }));
    triggers += slideTriggers.length;
    return {
      id: `s${i}`,
      kind: 'content',
      layout: 'fixed',
      title: `Slide ${i + 1}`,
      objects,
      triggers: slideTriggers,
    };
  });
  const doc: JsonObject = {
    schemaVersion: '0.1.0',
    id: shape.name,
    title: `Generated ${shape.name}`,
    source: { format: 'storyline', artifact: 'sourceProject', fileName: `${shape.name}.story` },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    startSlideId: 's0',
    assets,
    slides,
  };
  return { doc, files, objects: totalObjects, triggers };
}

// References between parts: the key fields, layers, placement and cross-references of objects.
import { appendPointer as at, toJsonPointer } from '../pointer';
import { ASSET_KEY, type CheckState, type Json, MASTER_KEY, has, isObj, layoutKey, list } from './state';

export function checkKeyReferences(cs: CheckState) {
  walkKeys(cs, cs.doc);
  const d = cs.doc;

  list(d.slides).forEach((slide, i) =>
    list(slide.layers).forEach((layer, j) =>
      list(layer.hideBaseObjectIds).forEach((id, k) => {
        const p = `/slides/${i}/layers/${j}/hideBaseObjectIds/${k}`;
        const o = cs.object(id);
        if (!o) cs.report(p, `object "${id}" does not exist (hint: list objects of slide "${slide.id}"'s base layer)`);
        else if (!(o.onBase && o.owner === slide.id)) {
          cs.report(
            p,
            `object "${id}" is not on the base layer of slide "${slide.id}" (hint: a layer can only hide ` +
              "objects of its own slide's base layer)",
          );
        }
      }),
    ),
  );

  cs.exists(cs.slides, 'slide', d.startSlideId, '/startSlideId');
  const sectionOf = new Map<string, string>();
  list(d.sections).forEach((section, i) =>
    list(section.slideIds).forEach((id, j) => {
      const p = `/sections/${i}/slideIds/${j}`;
      cs.exists(cs.slides, 'slide', id, p);
      const earlier = sectionOf.get(id);
      if (earlier !== undefined) cs.report(p, `slide "${id}" is already in section "${earlier}"`);
      sectionOf.set(id, section.id);
    }),
  );
  const entries = (items: Json, path: string) =>
    list(items).forEach((e, i) => {
      const p = at(path, i);
      cs.exists(cs.slides, 'slide', e.slideId, `${p}/slideId`);
      cs.exists(cs.sections, 'section', e.sectionId, `${p}/sectionId`);
      entries(e.children, `${p}/children`);
    });
  entries(d.player?.menu?.entries, '/player/menu/entries');

  const tr = d.tracking;
  if (isObj(tr)) {
    cs.exists(cs.quizzes, 'quiz', tr.reportedQuizId, '/tracking/reportedQuizId');
    cs.exists(cs.quizzes, 'quiz', tr.completion?.quizId, '/tracking/completion/quizId');
    cs.exists(cs.quizzes, 'quiz', tr.success?.quizId, '/tracking/success/quizId');
    const criterion = tr.completion?.criterion;
    if (
      typeof criterion === 'string' &&
      /quiz/i.test(criterion) &&
      tr.completion.quizId === undefined &&
      tr.success === undefined
    ) {
      cs.report('/tracking/completion', `criterion "${criterion}" needs completion.quizId or tracking.success`);
    }
    if (tr.xapi !== undefined) {
      const ok = ['xapi', 'cmi5'];
      if (!ok.includes(tr.packaging) && !list(tr.reporting).some((r) => ok.includes(r))) {
        cs.report('/tracking/xapi', 'xapi settings need packaging or reporting "xapi"/"cmi5"');
      }
    }
  }
  const locales = d.locales;
  if (isObj(locales) && locales.default !== undefined && !list(locales.available).includes(locales.default)) {
    cs.report('/locales/default', `default locale "${locales.default}" is not in locales.available`);
  }
  list(d.assets).forEach((asset, i) => {
    const p = `/assets/${i}/containerUri`;
    if (asset.availability === 'bundled' && asset.containerUri === undefined)
      cs.report(p, 'bundled assets need containerUri');
    if (asset.containerUri !== undefined && asset.availability !== undefined && asset.availability !== 'bundled') {
      cs.report(p, 'containerUri is only valid for bundled assets');
    }
  });
  list(d.canvas?.breakpoints).forEach((b, i) => {
    if (typeof b.maxWidth === 'number' && b.maxWidth < b.minWidth) {
      cs.report(`/canvas/breakpoints/${i}/maxWidth`, 'maxWidth is smaller than minWidth');
    }
  });
  const exposedNames = new Map<string, string>();
  const exposeAll = d.interfaceSettings?.exposeAllUserVariables === true;
  list(d.variables).forEach((v, i) => {
    const p = `/variables/${i}`;
    cs.exists(cs.quizzes, 'quiz', v.quizId, `${p}/quizId`);
    cs.exists(cs.questions, 'question', v.questionId, `${p}/questionId`);
    if (isObj(v.random) && v.random.min > v.random.max)
      cs.report(`${p}/random`, 'random.min is greater than random.max');
    if (v.exposure?.write === true && v.kind !== 'user') {
      const kind = v.kind === 'quizProperty' ? 'quiz' : v.kind;
      cs.report(`${p}/exposure/write`, `${kind} variable "${v.id}" cannot be exposed for write`);
    }
    const exposed = v.exposure?.read === true || v.exposure?.write === true || (exposeAll && v.kind === 'user');
    if (exposed) {
      const first = exposedNames.get(v.name);
      if (first !== undefined) {
        cs.report(`${p}/name`, `duplicate exposed variable name "${v.name}" (already exposed at ${first})`);
      } else exposedNames.set(v.name, `${p}/name`);
    }
  });
}

export function walkKeys(cs: CheckState, root: Json) {
  walkKeysFrom(cs, root, []);
}

/** The same walk over one part of the document, the value found at `at`. */
export function walkKeysFrom(cs: CheckState, root: Json, at: readonly (string | number)[]) {
  const colors = cs.doc.theme?.colors;
  const slotDefined = (slot: string) =>
    slot !== 'custom' && isObj(colors) && has(colors, slot) && typeof colors[slot] === 'string';
  const segments: (string | number)[] = [...at];
  const here = (...more: (string | number)[]) => toJsonPointer([...segments, ...more]);
  const visit = (value: Json) => {
    if (Array.isArray(value)) {
      for (let i = 0; i < value.length; i++) {
        const v = value[i];
        if (v !== null && typeof v === 'object') {
          segments.push(i);
          visit(v);
          segments.pop();
        }
      }
      return;
    }
    if (segments.length && typeof value.themeColor === 'string') {
      if (!slotDefined(value.themeColor)) {
        cs.themeIssues.push({
          path: here('themeColor'),
          message: `theme colour "${value.themeColor}" is not defined in theme.colors`,
        });
      }
      return;
    }
    // Own keys in Object.keys order, without a list of them per node.
    for (const key in value) {
      if (key === 'vendorExtensions' || !Object.prototype.hasOwnProperty.call(value, key)) continue;
      const v = value[key];
      if (typeof v === 'string') {
        if (key === 'assetId' || (key.endsWith('AssetId') && ASSET_KEY.test(key))) {
          if (!cs.assets.has(v)) cs.report(here(key), `asset "${v}" does not exist`);
        } else if (key === 'variableId' || key === 'responseVariableId') {
          if (!cs.variables.has(v)) cs.report(here(key), `variable "${v}" does not exist`);
        } else if (key === 'linkSlideId') {
          if (!cs.slides.has(v)) cs.report(here(key), `slide "${v}" does not exist`);
        }
      } else if (v !== null && typeof v === 'object') {
        if (key === 'assetIds' && Array.isArray(v)) {
          v.forEach((e, i) => cs.exists(cs.assets, 'asset', e, here(key, i)));
        }
        segments.push(key);
        visit(v);
        segments.pop();
      }
    }
  };
  visit(root);
}

export function layerCheck(cs: CheckState, id: unknown, expected: string | undefined, path: string) {
  if (typeof id !== 'string') return;
  const layer = cs.layer(id);
  if (!layer) {
    cs.report(path, `layer "${id}" does not exist (hint: choose an existing layerId on the target slide)`);
  } else if (expected !== undefined && layer.slideId !== expected) {
    cs.report(
      path,
      `layer "${id}" is on slide "${layer.slideId}", not "${expected}" (hint: set slideId to ` +
        `"${layer.slideId}" or choose a layer on "${expected}")`,
    );
  }
}

export function place(cs: CheckState, id: unknown, owner: string, path: string) {
  if (typeof id !== 'string') return;
  if (!cs.questions.has(id)) return cs.report(path, `question "${id}" does not exist`);
  const first = cs.placements.get(id);
  if (first !== undefined) cs.report(path, `question "${id}" is already placed on slide "${first}"`);
  else cs.placements.set(id, owner);
}

export function slideLayoutKey(cs: CheckState, slideId: string): string | undefined {
  const slide = cs.slides.get(slideId)?.value;
  if (!slide) return undefined;
  if (typeof slide.layoutId === 'string') return layoutKey(slide.layoutId);
  if (typeof slide.layoutName === 'string') {
    const layout = list(cs.doc.layouts).find((l) => l.kind === slide.layoutName);
    if (layout) return layoutKey(layout.id);
  }
  return undefined;
}

export function isLayoutKey(cs: CheckState, owner: string) {
  return owner.startsWith('__layout_');
}

export function objectRef(cs: CheckState, id: unknown, expected: string | undefined, path: string): boolean {
  if (typeof id !== 'string') return false;
  const o = cs.object(id);
  if (!o) {
    cs.report(
      path,
      `object "${id}" does not exist (hint: choose an existing objectId on the target slide or "master")`,
    );
    return false;
  }
  if (expected === undefined) return true;
  const shared = o.owner === MASTER_KEY || isLayoutKey(cs, o.owner);
  if (expected === 'master') {
    if (!shared) {
      cs.report(
        path,
        `object "${id}" is on slide "${o.owner}", not "master" (hint: set target to ` +
          `{"slide":"${o.owner}","object":"${id}"})`,
      );
    }
    return true;
  }
  if (o.owner === expected || o.owner === MASTER_KEY) return true;
  if (isLayoutKey(cs, o.owner)) {
    const slide = cs.slides.get(expected)?.value;
    if (slide && slide.background?.hidden !== true && slideLayoutKey(cs, expected) === o.owner) return true;
    cs.report(
      path,
      `object "${id}" is on layout "${o.owner.slice('__layout_'.length)}", not "${expected}" ` +
        `(hint: set target to {"slide":"master","object":"${id}"})`,
    );
    return true;
  }
  cs.report(
    path,
    `object "${id}" is on slide "${o.owner}", not "${expected}" (hint: set target to ` +
      `{"slide":"${o.owner}","object":"${id}"})`,
  );
  return true;
}

export function crossRef(
  cs: CheckState,
  holder: Json,
  field: string,
  path: string,
  owner: string | undefined,
): Json | undefined {
  const id = holder[field];
  const target = isObj(holder.target) ? holder.target : undefined;
  if (target && target.object !== id) {
    cs.report(
      `${path}/target/object`,
      `target.object "${target.object}" does not match ${field} "${id}" (hint: set ` + `target.object to "${id}")`,
    );
  }
  if (target && holder.slideId !== undefined && target.slide !== holder.slideId) {
    cs.report(
      `${path}/slideId`,
      `slideId "${holder.slideId}" does not match target.slide "${target.slide}" (hint: ` +
        `omit slideId or set it to "${target.slide}")`,
    );
  }
  let expected = owner;
  const stated = target ? target.slide : holder.slideId;
  if (stated !== undefined) {
    expected = stated;
    if (stated !== 'master' && !cs.slides.has(stated)) {
      cs.report(
        target ? `${path}/target/slide` : `${path}/slideId`,
        `slide "${stated}" does not exist (hint: choose an existing slide id or "master")`,
      );
      return cs.object(id)?.obj;
    }
  }
  objectRef(cs, id, expected, `${path}/${field}`);
  return cs.object(id)?.obj;
}

export function realSlide(cs: CheckState, owner: string | undefined): string | undefined {
  return owner !== undefined && cs.slides.has(owner) ? owner : undefined;
}

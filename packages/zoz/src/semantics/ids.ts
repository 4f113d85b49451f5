// Ids, texts and triggers collected in one walk over slides, layers, objects, widgets and blocks.
import { appendPointer as at } from '../pointer';
import {
  type BlockInfo,
  type CheckState,
  INDEX_FIELDS,
  ITEM_KEYS,
  type Json,
  MASTER_KEY,
  type ObjectInfo,
  isObj,
  layoutKey,
  list,
} from './state';

export function registerIds(cs: CheckState) {
  const d = cs.doc;
  const top: [Json, string, string][] = [
    [d.variables, '/variables', 'variable'],
    [d.assets, '/assets', 'asset'],
    [d.sections, '/sections', 'section'],
    [d.canvas?.breakpoints, '/canvas/breakpoints', 'breakpoint'],
    [d.questions, '/questions', 'question'],
    [d.questionPools, '/questionPools', 'questionPool'],
    [d.quizzes, '/quizzes', 'quiz'],
    [d.actionGroups, '/actionGroups', 'actionGroup'],
    [d.layouts, '/layouts', 'layout'],
    [d.textStyles, '/textStyles', 'textStyle'],
    [d.objectStyles, '/objectStyles', 'objectStyle'],
    [d.player?.resources, '/player/resources', 'resource'],
    [d.player?.glossary, '/player/glossary', 'glossaryTerm'],
  ];
  for (const [items, path, kind] of top)
    list(items).forEach((e, i) => isObj(e) && cs.register(e.id, kind, at(path, i)));

  if (isObj(d.master)) {
    const m = d.master;
    addText(cs, m.header, '/master/header');
    addText(cs, m.footer, '/master/footer');
    list(m.placeholders).forEach((p, i) => cs.register(p?.id, 'placeholder', `/master/placeholders/${i}`));
    walkObjects(cs, m.objects, '/master/objects', MASTER_KEY, true, false);
  }
  list(d.layouts).forEach((layout, i) => {
    const path = `/layouts/${i}`;
    const owner = layoutKey(layout.id);
    addText(cs, layout.header, path, 'header');
    addText(cs, layout.footer, path, 'footer');
    list(layout.placeholders).forEach((p, j) => cs.register(p?.id, 'placeholder', `${path}/placeholders/${j}`));
    walkObjects(cs, layout.objects, `${path}/objects`, owner, true, false);
    walkBlocks(cs, layout.headerBlocks, `${path}/headerBlocks`, owner);
    walkBlocks(cs, layout.footerBlocks, `${path}/footerBlocks`, owner);
  });
  list(d.slides).forEach((slide, i) => {
    const path = `/slides/${i}`;
    const owner = slide.id as string;
    cs.register(slide.id, 'slide', path);
    list(slide.cuePoints).forEach((c, j) => {
      cs.enter(c.id, { kind: 'cuePoint', path: `${path}/cuePoints/${j}`, slideId: owner });
    });
    list(slide.audio).forEach((a, j) => {
      cs.register(a.id, 'audio', `${path}/audio/${j}`);
      addText(cs, a.transcript, `${path}/audio/${j}/transcript`);
    });
    addText(cs, slide.notes, path, 'notes');
    walkObjects(cs, slide.objects, `${path}/objects`, owner, true, true);
    walkTriggers(cs, slide.triggers, `${path}/triggers`, owner, false);
    list(slide.layers).forEach((layer, j) => {
      const lp = `${path}/layers/${j}`;
      cs.enter(layer.id, { kind: 'layer', path: lp, layer, slideId: owner });
      walkObjects(cs, layer.objects, `${lp}/objects`, owner, true, false);
      walkTriggers(cs, layer.triggers, `${lp}/triggers`, owner, true);
      walkBlocks(cs, layer.blocks, `${lp}/blocks`, owner, true);
      if (list(layer.blocks).length && slide.layout !== 'blocks') {
        cs.report(
          `${lp}/blocks`,
          `layer "${layer.id}" has blocks but slide "${owner}" uses layout "${slide.layout}" (hint: layer blocks are ` +
            'only for slides whose layout is "blocks"; put objects in a fixed slide\'s layer)',
        );
      }
    });
    walkBlocks(cs, slide.blocks, `${path}/blocks`, owner);
  });
}

// Texts are many; their pointers are only built when one is reported.
export function addText(cs: CheckState, text: Json, base: string, suffix?: string) {
  if (isObj(text)) cs.texts.push({ text, base, suffix });
}

export function walkTriggers(cs: CheckState, triggers: Json, path: string, owner: string, onLayer: boolean) {
  list(triggers).forEach((trigger, i) => {
    const p = at(path, i);
    cs.register(trigger.id, 'trigger', p);
    cs.triggers.push({ trigger, path: p, owner, onLayer });
  });
}

export function walkObjects(
  cs: CheckState,
  objects: Json,
  path: string,
  owner: string,
  needsBounds: boolean,
  onBase: boolean,
  onLayer = false,
) {
  list(objects).forEach((obj, i) => walkObject(cs, obj, at(path, i), owner, needsBounds, onBase, onLayer));
}

export function walkObject(
  cs: CheckState,
  obj: Json,
  path: string,
  owner: string,
  needsBounds: boolean,
  onBase: boolean,
  onLayer: boolean,
) {
  if (!isObj(obj)) return;
  const info: ObjectInfo = { kind: 'object', path, obj, owner, needsBounds, onBase };
  cs.enter(obj.id, info);
  cs.objectOrder.push(info);
  if (obj.type === 'other') cs.needsOmission.push(path);

  if (typeof obj.scriptName === 'string') {
    let names = cs.scriptNames.get(owner);
    if (!names) cs.scriptNames.set(owner, (names = new Map()));
    const first = names.get(obj.scriptName);
    const sp = `${path}/scriptName`;
    if (first !== undefined) {
      cs.report(sp, `duplicate script name "${obj.scriptName}" on this slide (already used at ${first})`);
    } else names.set(obj.scriptName, sp);
  }
  addText(cs, obj.text, path, 'text');
  if (isObj(obj.table)) {
    addText(cs, obj.table.caption, path, 'table/caption');
    list(obj.table.rows).forEach((row, r) =>
      list(row?.cells).forEach((cell, c) => addText(cs, cell?.text, `${path}/table/rows/${r}/cells/${c}/text`)),
    );
  }
  if (isObj(obj.simulation)) {
    for (const k of ['hintText', 'failureText', 'successText'])
      addText(cs, obj.simulation[k], `${path}/simulation/${k}`);
  }
  const media = obj.media;
  if (isObj(media)) {
    addText(cs, media.transcript, path, 'media/transcript');
    if (Array.isArray(media.bookmarks)) {
      if (obj.type !== 'video') cs.report(`${path}/media/bookmarks`, 'media bookmarks require a video object');
      media.bookmarks.forEach((b: Json, j: number) => {
        cs.enter(b.id, { kind: 'mediaBookmark', path: `${path}/media/bookmarks/${j}`, objectId: obj.id });
      });
    }
    list(media.captions?.cues).forEach((cue, j) => {
      const cp = `${path}/media/captions/cues/${j}`;
      cs.register(cue.id, 'captionCue', cp);
      if (
        typeof cue.endSeconds === 'number' &&
        typeof cue.startSeconds === 'number' &&
        cue.endSeconds <= cue.startSeconds
      ) {
        cs.report(
          `${cp}/endSeconds`,
          `caption cue "${cue.id}" endSeconds (${cue.endSeconds}) must be greater than startSeconds (${cue.startSeconds})`,
        );
      }
    });
  }
  const animations = obj.animations;
  if (isObj(animations)) {
    list(animations.emphasis).forEach((e, j) => cs.register(e.id, 'emphasis', `${path}/animations/emphasis/${j}`));
    list(animations.motionPaths).forEach((m, j) =>
      cs.register(m.id, 'motionPath', `${path}/animations/motionPaths/${j}`),
    );
  }
  if (Array.isArray(obj.states))
    obj.states.forEach((state: Json, j: number) => {
      if (isObj(state?.text)) addText(cs, state.text, `${path}/states/${j}/text`);
      if (Array.isArray(state?.objects))
        walkObjects(cs, state.objects, `${path}/states/${j}/objects`, owner, needsBounds, onBase, onLayer);
    });
  if (Array.isArray(obj.children))
    walkObjects(cs, obj.children, `${path}/children`, owner, needsBounds, onBase, onLayer);
  if (isObj(obj.widget)) walkWidget(cs, obj.widget, `${path}/widget`, owner, onLayer);
}

export function walkWidget(cs: CheckState, widget: Json, path: string, owner: string, onLayer: boolean) {
  if (widget.family === 'other') {
    cs.needsOmission.push(path);
    list(widget.panels).forEach((panel, i) => walkPanel(cs, panel, `${path}/panels/${i}`, owner, onLayer));
    return;
  }
  const key = ITEM_KEYS[widget.family as string];
  if (!key) return;
  const items = list(widget[key]);
  const indexField = INDEX_FIELDS[widget.family as string];
  if (indexField && typeof widget[indexField] === 'number' && widget[indexField] >= items.length) {
    cs.report(`${path}/${indexField}`, `${indexField} ${widget[indexField]} is outside the ${items.length} ${key}`);
  }
  items.forEach((item, i) => {
    const ip = `${path}/${key}/${i}`;
    cs.register(item.id, 'widgetItem', ip);
    for (const k of ['label', 'title', 'timeLabel']) addText(cs, item[k], ip, k);
    for (const k of ['front', 'back', 'content']) {
      if (isObj(item[k])) walkPanel(cs, item[k], `${ip}/${k}`, owner, onLayer);
    }
  });
}

export function walkPanel(cs: CheckState, panel: Json, path: string, owner: string, onLayer: boolean) {
  if (!isObj(panel)) return;
  cs.register(panel.id, 'panel', path);
  walkObjects(cs, panel.objects, `${path}/objects`, owner, true, false, onLayer);
  walkBlocks(cs, panel.blocks, `${path}/blocks`, owner, onLayer);
  walkTriggers(cs, panel.triggers, `${path}/triggers`, owner, onLayer);
}

export function walkBlocks(cs: CheckState, blocks: Json, path: string, owner: string, onLayer = false) {
  list(blocks).forEach((block, i) => {
    const bp = at(path, i);
    if (!isObj(block)) return;
    const info: BlockInfo = { kind: 'block', path: bp, block, owner };
    cs.enter(block.id, info);
    cs.blockOrder.push(info);
    if (block.type === 'other') cs.needsOmission.push(bp);
    addText(cs, block.text, bp, 'text');
    addText(cs, block.attribution, bp, 'attribution');
    walkObjects(cs, block.objects, `${bp}/objects`, owner, isObj(block.canvas), false, onLayer);
    if (isObj(block.widget)) walkWidget(cs, block.widget, `${bp}/widget`, owner, onLayer);
    walkBlocks(cs, block.blocks, `${bp}/blocks`, owner, onLayer);
  });
}

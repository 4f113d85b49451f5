// Checks the schema cannot express: ids, references, placement, bounds between fields,
// operand types and required omissions. Runs on schema-valid documents only; the
// phases run in a fixed order and never stop at the first problem.
import type { ValidationIssue } from './validation-types';
import { appendPointer as at, resolveJsonPointer, toJsonPointer } from './pointer';

/* eslint-disable @typescript-eslint/no-explicit-any */
type Json = any;

const MASTER_KEY = '__master__';
const layoutKey = (id: string) => `__layout_${id}`;

interface ObjectInfo {
  obj: Json;
  path: string;
  owner: string;
  needsBounds: boolean;
  onBase: boolean;
}
interface BlockInfo {
  block: Json;
  path: string;
  owner: string;
}
interface LayerInfo {
  layer: Json;
  path: string;
  slideId: string;
}
interface TriggerInfo {
  trigger: Json;
  path: string;
  owner: string;
  onLayer: boolean;
}
interface TextInfo {
  text: Json;
  base: string;
  suffix: string | undefined;
}

const ITEM_KEYS: Record<string, string> = {
  flipCards: 'cards',
  tabs: 'tabs',
  carousel: 'items',
  timeline: 'nodes',
  process: 'steps',
  hotspots: 'spots',
  clickToReveal: 'cards',
  accordion: 'items',
};
const INDEX_FIELDS: Record<string, string> = {
  tabs: 'initialIndex',
  carousel: 'initialIndex',
  timeline: 'initiallyOpenIndex',
  clickToReveal: 'initiallyActiveIndex',
};
const ALLOWED_MEMBERS: Record<string, readonly string[]> = {
  text: ['text', 'textBox', 'shape'],
  image: ['image', 'shape'],
  vector: ['image', 'shape'],
  shape: ['shape', 'text', 'textBox'],
  button: ['shape', 'text', 'textBox', 'image'],
  video: ['media'],
  audio: ['media'],
  webObject: ['web'],
  table: ['table'],
  textEntry: ['input', 'text', 'textBox', 'shape'],
  slider: ['input', 'shape'],
  dial: ['input', 'shape'],
  checkbox: ['input', 'text', 'textBox'],
  radioButton: ['input', 'text', 'textBox'],
  dropdown: ['input', 'textBox'],
  group: ['children'],
  widget: ['widget'],
  other: ['text', 'textBox', 'shape', 'image', 'media', 'web'],
};
const TYPED_MEMBERS = ['table', 'text', 'textBox', 'shape', 'image', 'media', 'web', 'input', 'widget', 'children'];
const CHOICE_LISTS = [
  'choices',
  'sources',
  'targets',
  'items',
  'draggables',
  'dropTargets',
  'tokens',
  'categories',
  'statements',
];
const ASSET_KEY = /^[a-z][A-Za-z]*AssetId$/;

const isObj = (v: unknown): v is Record<string, Json> => v !== null && typeof v === 'object' && !Array.isArray(v);
const list = (v: unknown): Json[] => (Array.isArray(v) ? v : []);
const has = (o: Json, k: string) => isObj(o) && Object.prototype.hasOwnProperty.call(o, k);

function indexBy(items: Json[], path: string): Map<string, { value: Json; path: string }> {
  const m = new Map<string, { value: Json; path: string }>();
  items.forEach((v, i) => {
    if (isObj(v) && typeof v.id === 'string' && !m.has(v.id)) m.set(v.id, { value: v, path: at(path, i) });
  });
  return m;
}

class Checker {
  readonly issues: ValidationIssue[] = [];
  private registry = new Map<string, { kind: string; path: string }>();
  private objects = new Map<string, ObjectInfo>();
  private objectOrder: ObjectInfo[] = [];
  private blocks = new Map<string, BlockInfo>();
  private blockOrder: BlockInfo[] = [];
  private layers = new Map<string, LayerInfo>();
  private cuePoints = new Map<string, { slideId: string }>();
  private bookmarks = new Map<string, { objectId: string }>();
  private triggers: TriggerInfo[] = [];
  private texts: TextInfo[] = [];
  private needsOmission: string[] = [];
  private unmappedActions: string[] = [];
  private scriptNames = new Map<string, Map<string, string>>();
  private placements = new Map<string, string>();
  private themeIssues: ValidationIssue[] = [];

  private slides: Map<string, { value: Json; path: string }>;
  private variables: Map<string, { value: Json; path: string }>;
  private assets: Map<string, { value: Json; path: string }>;
  private sections: Map<string, { value: Json; path: string }>;
  private breakpoints: Map<string, { value: Json; path: string }>;
  private questions: Map<string, { value: Json; path: string }>;
  private pools: Map<string, { value: Json; path: string }>;
  private quizzes: Map<string, { value: Json; path: string }>;
  private actionGroups: Map<string, { value: Json; path: string }>;
  private layouts: Map<string, { value: Json; path: string }>;
  private textStyles: Map<string, { value: Json; path: string }>;
  private objectStyles: Map<string, { value: Json; path: string }>;

  constructor(private readonly doc: Json) {
    this.slides = indexBy(list(doc.slides), '/slides');
    this.variables = indexBy(list(doc.variables), '/variables');
    this.assets = indexBy(list(doc.assets), '/assets');
    this.sections = indexBy(list(doc.sections), '/sections');
    this.breakpoints = indexBy(list(doc.canvas?.breakpoints), '/canvas/breakpoints');
    this.questions = indexBy(list(doc.questions), '/questions');
    this.pools = indexBy(list(doc.questionPools), '/questionPools');
    this.quizzes = indexBy(list(doc.quizzes), '/quizzes');
    this.actionGroups = indexBy(list(doc.actionGroups), '/actionGroups');
    this.layouts = indexBy(list(doc.layouts), '/layouts');
    this.textStyles = indexBy(list(doc.textStyles), '/textStyles');
    this.objectStyles = indexBy(list(doc.objectStyles), '/objectStyles');
  }

  run(): ValidationIssue[] {
    this.registerIds();
    this.checkKeyReferences();
    this.checkSlidesBlocksObjects();
    for (const t of this.triggers) this.checkTrigger(t);
    this.checkActionGroups();
    this.checkQuestions();
    this.checkPoolsAndQuizzes();
    this.checkTexts();
    this.checkThemeColors();
    this.checkOmissions();
    return this.issues;
  }

  private report(path: string, message: string) {
    this.issues.push({ path, message });
  }

  private exists(map: Map<string, unknown>, kind: string, value: unknown, path: string) {
    if (typeof value === 'string' && !map.has(value)) this.report(path, `${kind} "${value}" does not exist`);
  }

  // ------------------------------------------------------------ phase 1

  private register(id: unknown, kind: string, path: string) {
    if (typeof id !== 'string') return;
    const first = this.registry.get(id);
    if (first) this.report(path, `duplicate id "${id}" (already used by ${first.kind} at ${first.path})`);
    else this.registry.set(id, { kind, path });
  }

  private registerIds() {
    const d = this.doc;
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
      list(items).forEach((e, i) => isObj(e) && this.register(e.id, kind, at(path, i)));

    if (isObj(d.master)) {
      const m = d.master;
      this.addText(m.header, '/master/header');
      this.addText(m.footer, '/master/footer');
      list(m.placeholders).forEach((p, i) => this.register(p?.id, 'placeholder', `/master/placeholders/${i}`));
      this.walkObjects(m.objects, '/master/objects', MASTER_KEY, true, false);
    }
    list(d.layouts).forEach((layout, i) => {
      const path = `/layouts/${i}`;
      const owner = layoutKey(layout.id);
      this.addText(layout.header, path, 'header');
      this.addText(layout.footer, path, 'footer');
      list(layout.placeholders).forEach((p, j) => this.register(p?.id, 'placeholder', `${path}/placeholders/${j}`));
      this.walkObjects(layout.objects, `${path}/objects`, owner, true, false);
      this.walkBlocks(layout.headerBlocks, `${path}/headerBlocks`, owner);
      this.walkBlocks(layout.footerBlocks, `${path}/footerBlocks`, owner);
    });
    list(d.slides).forEach((slide, i) => {
      const path = `/slides/${i}`;
      const owner = slide.id as string;
      this.register(slide.id, 'slide', path);
      list(slide.cuePoints).forEach((c, j) => {
        this.register(c.id, 'cuePoint', `${path}/cuePoints/${j}`);
        if (!this.cuePoints.has(c.id)) this.cuePoints.set(c.id, { slideId: owner });
      });
      list(slide.audio).forEach((a, j) => {
        this.register(a.id, 'audio', `${path}/audio/${j}`);
        this.addText(a.transcript, `${path}/audio/${j}/transcript`);
      });
      this.addText(slide.notes, path, 'notes');
      this.walkObjects(slide.objects, `${path}/objects`, owner, true, true);
      this.walkTriggers(slide.triggers, `${path}/triggers`, owner, false);
      list(slide.layers).forEach((layer, j) => {
        const lp = `${path}/layers/${j}`;
        this.register(layer.id, 'layer', lp);
        if (!this.layers.has(layer.id)) this.layers.set(layer.id, { layer, path: lp, slideId: owner });
        this.walkObjects(layer.objects, `${lp}/objects`, owner, true, false);
        this.walkTriggers(layer.triggers, `${lp}/triggers`, owner, true);
        this.walkBlocks(layer.blocks, `${lp}/blocks`, owner, true);
        if (list(layer.blocks).length && slide.layout !== 'blocks') {
          this.report(
            `${lp}/blocks`,
            `layer "${layer.id}" has blocks but slide "${owner}" uses layout "${slide.layout}" (hint: layer blocks are ` +
              'only for slides whose layout is "blocks"; put objects in a fixed slide\'s layer)',
          );
        }
      });
      this.walkBlocks(slide.blocks, `${path}/blocks`, owner);
    });
  }

  // Texts are many; their pointers are only built when one is reported.
  private addText(text: Json, base: string, suffix?: string) {
    if (isObj(text)) this.texts.push({ text, base, suffix });
  }

  private walkTriggers(triggers: Json, path: string, owner: string, onLayer: boolean) {
    list(triggers).forEach((trigger, i) => {
      const p = at(path, i);
      this.register(trigger.id, 'trigger', p);
      this.triggers.push({ trigger, path: p, owner, onLayer });
    });
  }

  private walkObjects(
    objects: Json,
    path: string,
    owner: string,
    needsBounds: boolean,
    onBase: boolean,
    onLayer = false,
  ) {
    list(objects).forEach((obj, i) => this.walkObject(obj, at(path, i), owner, needsBounds, onBase, onLayer));
  }

  private walkObject(obj: Json, path: string, owner: string, needsBounds: boolean, onBase: boolean, onLayer: boolean) {
    if (!isObj(obj)) return;
    this.register(obj.id, 'object', path);
    const info: ObjectInfo = { obj, path, owner, needsBounds, onBase };
    if (!this.objects.has(obj.id)) this.objects.set(obj.id, info);
    this.objectOrder.push(info);
    if (obj.type === 'other') this.needsOmission.push(path);

    if (typeof obj.scriptName === 'string') {
      let names = this.scriptNames.get(owner);
      if (!names) this.scriptNames.set(owner, (names = new Map()));
      const first = names.get(obj.scriptName);
      const sp = `${path}/scriptName`;
      if (first !== undefined) {
        this.report(sp, `duplicate script name "${obj.scriptName}" on this slide (already used at ${first})`);
      } else names.set(obj.scriptName, sp);
    }
    this.addText(obj.text, path, 'text');
    if (isObj(obj.table)) {
      this.addText(obj.table.caption, path, 'table/caption');
      list(obj.table.rows).forEach((row, r) =>
        list(row?.cells).forEach((cell, c) => this.addText(cell?.text, `${path}/table/rows/${r}/cells/${c}/text`)),
      );
    }
    if (isObj(obj.simulation)) {
      for (const k of ['hintText', 'failureText', 'successText'])
        this.addText(obj.simulation[k], `${path}/simulation/${k}`);
    }
    const media = obj.media;
    if (isObj(media)) {
      this.addText(media.transcript, path, 'media/transcript');
      if (Array.isArray(media.bookmarks)) {
        if (obj.type !== 'video') this.report(`${path}/media/bookmarks`, 'media bookmarks require a video object');
        media.bookmarks.forEach((b: Json, j: number) => {
          this.register(b.id, 'mediaBookmark', `${path}/media/bookmarks/${j}`);
          if (!this.bookmarks.has(b.id)) this.bookmarks.set(b.id, { objectId: obj.id });
        });
      }
      list(media.captions?.cues).forEach((cue, j) => {
        const cp = `${path}/media/captions/cues/${j}`;
        this.register(cue.id, 'captionCue', cp);
        if (
          typeof cue.endSeconds === 'number' &&
          typeof cue.startSeconds === 'number' &&
          cue.endSeconds <= cue.startSeconds
        ) {
          this.report(
            `${cp}/endSeconds`,
            `caption cue "${cue.id}" endSeconds (${cue.endSeconds}) must be greater than startSeconds (${cue.startSeconds})`,
          );
        }
      });
    }
    const animations = obj.animations;
    if (isObj(animations)) {
      list(animations.emphasis).forEach((e, j) => this.register(e.id, 'emphasis', `${path}/animations/emphasis/${j}`));
      list(animations.motionPaths).forEach((m, j) =>
        this.register(m.id, 'motionPath', `${path}/animations/motionPaths/${j}`),
      );
    }
    if (Array.isArray(obj.states))
      obj.states.forEach((state: Json, j: number) => {
        if (isObj(state?.text)) this.addText(state.text, `${path}/states/${j}/text`);
        if (Array.isArray(state?.objects))
          this.walkObjects(state.objects, `${path}/states/${j}/objects`, owner, needsBounds, onBase, onLayer);
      });
    if (Array.isArray(obj.children))
      this.walkObjects(obj.children, `${path}/children`, owner, needsBounds, onBase, onLayer);
    if (isObj(obj.widget)) this.walkWidget(obj.widget, `${path}/widget`, owner, onLayer);
  }

  private walkWidget(widget: Json, path: string, owner: string, onLayer: boolean) {
    if (widget.family === 'other') {
      this.needsOmission.push(path);
      list(widget.panels).forEach((panel, i) => this.walkPanel(panel, `${path}/panels/${i}`, owner, onLayer));
      return;
    }
    const key = ITEM_KEYS[widget.family as string];
    if (!key) return;
    const items = list(widget[key]);
    const indexField = INDEX_FIELDS[widget.family as string];
    if (indexField && typeof widget[indexField] === 'number' && widget[indexField] >= items.length) {
      this.report(`${path}/${indexField}`, `${indexField} ${widget[indexField]} is outside the ${items.length} ${key}`);
    }
    items.forEach((item, i) => {
      const ip = `${path}/${key}/${i}`;
      this.register(item.id, 'widgetItem', ip);
      for (const k of ['label', 'title', 'timeLabel']) this.addText(item[k], ip, k);
      for (const k of ['front', 'back', 'content']) {
        if (isObj(item[k])) this.walkPanel(item[k], `${ip}/${k}`, owner, onLayer);
      }
    });
  }

  private walkPanel(panel: Json, path: string, owner: string, onLayer: boolean) {
    if (!isObj(panel)) return;
    this.register(panel.id, 'panel', path);
    this.walkObjects(panel.objects, `${path}/objects`, owner, true, false, onLayer);
    this.walkBlocks(panel.blocks, `${path}/blocks`, owner, onLayer);
    this.walkTriggers(panel.triggers, `${path}/triggers`, owner, onLayer);
  }

  private walkBlocks(blocks: Json, path: string, owner: string, onLayer = false) {
    list(blocks).forEach((block, i) => {
      const bp = at(path, i);
      if (!isObj(block)) return;
      this.register(block.id, 'block', bp);
      const info = { block, path: bp, owner };
      if (!this.blocks.has(block.id)) this.blocks.set(block.id, info);
      this.blockOrder.push(info);
      if (block.type === 'other') this.needsOmission.push(bp);
      this.addText(block.text, bp, 'text');
      this.addText(block.attribution, bp, 'attribution');
      this.walkObjects(block.objects, `${bp}/objects`, owner, isObj(block.canvas), false, onLayer);
      if (isObj(block.widget)) this.walkWidget(block.widget, `${bp}/widget`, owner, onLayer);
      this.walkBlocks(block.blocks, `${bp}/blocks`, owner, onLayer);
    });
  }

  // ------------------------------------------------------------ phase 2

  private checkKeyReferences() {
    this.walkKeys(this.doc);
    const d = this.doc;

    list(d.slides).forEach((slide, i) =>
      list(slide.layers).forEach((layer, j) =>
        list(layer.hideBaseObjectIds).forEach((id, k) => {
          const p = `/slides/${i}/layers/${j}/hideBaseObjectIds/${k}`;
          const o = this.objects.get(id);
          if (!o)
            this.report(p, `object "${id}" does not exist (hint: list objects of slide "${slide.id}"'s base layer)`);
          else if (!(o.onBase && o.owner === slide.id)) {
            this.report(
              p,
              `object "${id}" is not on the base layer of slide "${slide.id}" (hint: a layer can only hide ` +
                "objects of its own slide's base layer)",
            );
          }
        }),
      ),
    );

    this.exists(this.slides, 'slide', d.startSlideId, '/startSlideId');
    const sectionOf = new Map<string, string>();
    list(d.sections).forEach((section, i) =>
      list(section.slideIds).forEach((id, j) => {
        const p = `/sections/${i}/slideIds/${j}`;
        this.exists(this.slides, 'slide', id, p);
        const earlier = sectionOf.get(id);
        if (earlier !== undefined) this.report(p, `slide "${id}" is already in section "${earlier}"`);
        sectionOf.set(id, section.id);
      }),
    );
    const entries = (items: Json, path: string) =>
      list(items).forEach((e, i) => {
        const p = at(path, i);
        this.exists(this.slides, 'slide', e.slideId, `${p}/slideId`);
        this.exists(this.sections, 'section', e.sectionId, `${p}/sectionId`);
        entries(e.children, `${p}/children`);
      });
    entries(d.player?.menu?.entries, '/player/menu/entries');

    const tr = d.tracking;
    if (isObj(tr)) {
      this.exists(this.quizzes, 'quiz', tr.reportedQuizId, '/tracking/reportedQuizId');
      this.exists(this.quizzes, 'quiz', tr.completion?.quizId, '/tracking/completion/quizId');
      this.exists(this.quizzes, 'quiz', tr.success?.quizId, '/tracking/success/quizId');
      const criterion = tr.completion?.criterion;
      if (
        typeof criterion === 'string' &&
        /quiz/i.test(criterion) &&
        tr.completion.quizId === undefined &&
        tr.success === undefined
      ) {
        this.report('/tracking/completion', `criterion "${criterion}" needs completion.quizId or tracking.success`);
      }
      if (tr.xapi !== undefined) {
        const ok = ['xapi', 'cmi5'];
        if (!ok.includes(tr.packaging) && !list(tr.reporting).some((r) => ok.includes(r))) {
          this.report('/tracking/xapi', 'xapi settings need packaging or reporting "xapi"/"cmi5"');
        }
      }
    }
    const locales = d.locales;
    if (isObj(locales) && locales.default !== undefined && !list(locales.available).includes(locales.default)) {
      this.report('/locales/default', `default locale "${locales.default}" is not in locales.available`);
    }
    list(d.assets).forEach((asset, i) => {
      const p = `/assets/${i}/containerUri`;
      if (asset.availability === 'bundled' && asset.containerUri === undefined)
        this.report(p, 'bundled assets need containerUri');
      if (asset.containerUri !== undefined && asset.availability !== undefined && asset.availability !== 'bundled') {
        this.report(p, 'containerUri is only valid for bundled assets');
      }
    });
    list(d.canvas?.breakpoints).forEach((b, i) => {
      if (typeof b.maxWidth === 'number' && b.maxWidth < b.minWidth) {
        this.report(`/canvas/breakpoints/${i}/maxWidth`, 'maxWidth is smaller than minWidth');
      }
    });
    const exposedNames = new Map<string, string>();
    const exposeAll = d.interfaceSettings?.exposeAllUserVariables === true;
    list(d.variables).forEach((v, i) => {
      const p = `/variables/${i}`;
      this.exists(this.quizzes, 'quiz', v.quizId, `${p}/quizId`);
      this.exists(this.questions, 'question', v.questionId, `${p}/questionId`);
      if (isObj(v.random) && v.random.min > v.random.max)
        this.report(`${p}/random`, 'random.min is greater than random.max');
      if (v.exposure?.write === true && v.kind !== 'user') {
        const kind = v.kind === 'quizProperty' ? 'quiz' : v.kind;
        this.report(`${p}/exposure/write`, `${kind} variable "${v.id}" cannot be exposed for write`);
      }
      const exposed = v.exposure?.read === true || v.exposure?.write === true || (exposeAll && v.kind === 'user');
      if (exposed) {
        const first = exposedNames.get(v.name);
        if (first !== undefined) {
          this.report(`${p}/name`, `duplicate exposed variable name "${v.name}" (already exposed at ${first})`);
        } else exposedNames.set(v.name, `${p}/name`);
      }
    });
  }

  /**
   * One pass over the whole document (vendor data skipped) for the references checked by key,
   * also collecting the theme colour problems that are reported later, in phase 9.
   */
  private walkKeys(root: Json) {
    const colors = root.theme?.colors;
    const slotDefined = (slot: string) =>
      slot !== 'custom' && isObj(colors) && has(colors, slot) && typeof colors[slot] === 'string';
    const segments: (string | number)[] = [];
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
          this.themeIssues.push({
            path: here('themeColor'),
            message: `theme colour "${value.themeColor}" is not defined in theme.colors`,
          });
        }
        return;
      }
      for (const key in value) {
        if (!Object.prototype.hasOwnProperty.call(value, key) || key === 'vendorExtensions') continue;
        const v = value[key];
        if (typeof v === 'string') {
          if (key === 'assetId' || (key.endsWith('AssetId') && ASSET_KEY.test(key))) {
            if (!this.assets.has(v)) this.report(here(key), `asset "${v}" does not exist`);
          } else if (key === 'variableId' || key === 'responseVariableId') {
            if (!this.variables.has(v)) this.report(here(key), `variable "${v}" does not exist`);
          } else if (key === 'linkSlideId') {
            if (!this.slides.has(v)) this.report(here(key), `slide "${v}" does not exist`);
          }
        } else if (v !== null && typeof v === 'object') {
          if (key === 'assetIds' && Array.isArray(v)) {
            v.forEach((e, i) => this.exists(this.assets, 'asset', e, here(key, i)));
          }
          segments.push(key);
          visit(v);
          segments.pop();
        }
      }
    };
    visit(root);
  }

  // ------------------------------------------------------------ phase 3

  private layerCheck(id: unknown, expected: string | undefined, path: string) {
    if (typeof id !== 'string') return;
    const layer = this.layers.get(id);
    if (!layer) {
      this.report(path, `layer "${id}" does not exist (hint: choose an existing layerId on the target slide)`);
    } else if (expected !== undefined && layer.slideId !== expected) {
      this.report(
        path,
        `layer "${id}" is on slide "${layer.slideId}", not "${expected}" (hint: set slideId to ` +
          `"${layer.slideId}" or choose a layer on "${expected}")`,
      );
    }
  }

  private place(id: unknown, owner: string, path: string) {
    if (typeof id !== 'string') return;
    if (!this.questions.has(id)) return this.report(path, `question "${id}" does not exist`);
    const first = this.placements.get(id);
    if (first !== undefined) this.report(path, `question "${id}" is already placed on slide "${first}"`);
    else this.placements.set(id, owner);
  }

  private slideLayoutKey(slideId: string): string | undefined {
    const slide = this.slides.get(slideId)?.value;
    if (!slide) return undefined;
    if (typeof slide.layoutId === 'string') return layoutKey(slide.layoutId);
    if (typeof slide.layoutName === 'string') {
      const layout = list(this.doc.layouts).find((l) => l.kind === slide.layoutName);
      if (layout) return layoutKey(layout.id);
    }
    return undefined;
  }

  private isLayoutKey(owner: string) {
    return owner.startsWith('__layout_');
  }

  private checkSlidesBlocksObjects() {
    const d = this.doc;
    const canvas = d.canvas ?? {};
    list(d.slides).forEach((slide, i) => {
      const p = `/slides/${i}`;
      if (slide.layout === 'blocks' && canvas.layout === 'fixed') {
        this.report(`${p}/layout`, 'block slides require canvas.layout "responsive" or "flow"');
      }
      if (
        slide.layout === 'fixed' &&
        (canvas.width === undefined || canvas.height === undefined) &&
        slide.canvas === undefined
      ) {
        this.report(`${p}/layout`, 'fixed slides need a canvas size (course canvas or slide canvas)');
      }
      if (slide.canvas !== undefined && slide.layout === 'blocks')
        this.report(`${p}/canvas`, 'slide canvas applies only to fixed slides');
      this.exists(this.layouts, 'layout', slide.layoutId, `${p}/layoutId`);
      this.place(slide.questionId, slide.id, `${p}/questionId`);
      if (typeof slide.poolId === 'string') {
        const pool = this.pools.get(slide.poolId);
        if (!pool) this.report(`${p}/poolId`, `question pool "${slide.poolId}" does not exist`);
        else if (typeof slide.drawCount === 'number' && slide.drawCount > list(pool.value.questionIds).length) {
          this.report(
            `${p}/drawCount`,
            `drawCount ${slide.drawCount} exceeds the pool's ${list(pool.value.questionIds).length} questions`,
          );
        }
      }
      if (isObj(slide.results)) {
        this.exists(this.quizzes, 'quiz', slide.results.quizId, `${p}/results/quizId`);
        this.layerCheck(slide.results.passLayerId, slide.id, `${p}/results/passLayerId`);
        this.layerCheck(slide.results.failLayerId, slide.id, `${p}/results/failLayerId`);
      }
    });
    for (const b of this.blockOrder) {
      this.place(b.block.questionId, b.owner, `${b.path}/questionId`);
      this.exists(this.slides, 'slide', b.block.link?.slideId, `${b.path}/link/slideId`);
    }
    for (const info of this.objectOrder) this.checkObject(info);
  }

  private checkObject({ obj, path, owner, needsBounds }: ObjectInfo) {
    if (isObj(obj.table)) {
      const rows = list(obj.table.rows);
      const width = list(rows[0]?.cells).length;
      rows.forEach((row, r) => {
        if (list(row.cells).length !== width)
          this.report(`${path}/table/rows/${r}/cells`, 'table rows must have the same number of cells');
      });
    }
    this.exists(this.objectStyles, 'object style', obj.styleId, `${path}/styleId`);
    this.exists(this.slides, 'slide', obj.link?.slideId, `${path}/link/slideId`);
    if (needsBounds && obj.bounds === undefined) this.report(path, `object "${obj.id}" on a fixed layout needs bounds`);
    const allowed = ALLOWED_MEMBERS[obj.type as string] ?? [];
    for (const member of TYPED_MEMBERS) {
      if (has(obj, member) && !allowed.includes(member))
        this.report(`${path}/${member}`, `"${member}" is not valid on a ${obj.type} object`);
    }
    const states = list(obj.states);
    const names = new Set<string>();
    states.forEach((s, j) => {
      if (names.has(s.name)) this.report(`${path}/states/${j}/name`, `duplicate state name "${s.name}"`);
      names.add(s.name);
    });
    if (states.filter((s) => s.isDefault === true).length > 1)
      this.report(`${path}/states`, 'more than one state is marked isDefault');
    if (obj.initialState !== undefined && !names.has(obj.initialState)) {
      this.report(`${path}/initialState`, `initialState "${obj.initialState}" is not one of the object's states`);
    }
    list(obj.breakpointOverrides).forEach((o, j) =>
      this.exists(this.breakpoints, 'breakpoint', o.breakpointId, `${path}/breakpointOverrides/${j}/breakpointId`),
    );
    if (obj.web?.openInNewWindow === true && obj.web.interaction !== undefined) {
      this.report(`${path}/web/openInNewWindow`, 'embedded outside interaction cannot set openInNewWindow to true');
    }
    const input = obj.input;
    if (isObj(input)) {
      const variable = this.variables.get(input.variableId)?.value;
      if (variable) {
        let need: string | undefined;
        if (obj.type === 'slider' || obj.type === 'dial') need = 'number';
        else if (obj.type === 'textEntry') need = input.numeric === true ? 'number' : 'text';
        if (need && variable.type !== need) {
          this.report(
            `${path}/input/variableId`,
            `${obj.type} needs a ${need} variable, "${variable.id}" is ${variable.type}`,
          );
        }
        if (obj.type === 'checkbox' && input.checkedValue === undefined && variable.type !== 'boolean') {
          this.report(`${path}/input/variableId`, 'checkbox without checkedValue needs a boolean variable');
        }
      }
      if (typeof input.min === 'number' && typeof input.max === 'number' && input.min > input.max) {
        this.report(`${path}/input`, 'input.min is greater than input.max');
      }
    }
    if (isObj(obj.dragDrop)) this.checkDragDrop(obj.dragDrop, `${path}/dragDrop`, owner);
    if (isObj(obj.simulation)) this.checkSimulation(obj.simulation, `${path}/simulation`, owner);
  }

  private checkDragDrop(dd: Json, path: string, owner: string) {
    const slide = this.slides.get(owner)?.value;
    const question =
      slide && typeof slide.questionId === 'string' ? this.questions.get(slide.questionId)?.value : undefined;
    const idsOf = (type: string, key: string): Set<string> | undefined =>
      question?.type === type ? new Set(list(question[key]).map((c) => c.id)) : undefined;
    const blanks =
      question?.type === 'word_bank'
        ? new Set(
            list(question.segments)
              .filter((s) => typeof s.blankId === 'string')
              .map((s) => s.blankId),
          )
        : undefined;
    if (dd.acceptObjectIds !== undefined) {
      if (dd.dropTarget !== true)
        this.report(`${path}/acceptObjectIds`, 'acceptObjectIds requires dragDrop.dropTarget to be true');
      list(dd.acceptObjectIds).forEach((id, i) => this.objectRef(id, owner, `${path}/acceptObjectIds/${i}`));
    }
    const hooks: [string, 'draggable' | 'dropTarget', Set<string> | undefined, string][] = [
      [
        'draggableId',
        'draggable',
        idsOf('drag_and_drop', 'draggables'),
        'draggable "{id}" is not defined in the slide\'s drag_and_drop question',
      ],
      [
        'dropTargetId',
        'dropTarget',
        idsOf('drag_and_drop', 'dropTargets'),
        'drop target "{id}" is not defined in the slide\'s drag_and_drop question',
      ],
      [
        'tokenId',
        'draggable',
        idsOf('word_bank', 'tokens'),
        'token "{id}" is not defined in the slide\'s word_bank question',
      ],
      [
        'sequenceItemId',
        'draggable',
        idsOf('sequence', 'items'),
        'item "{id}" is not defined in the slide\'s sequence question',
      ],
      ['blankId', 'dropTarget', blanks, 'blank "{id}" is not defined in the slide\'s word_bank question'],
    ];
    for (const [field, flag, ids, message] of hooks) {
      const id = dd[field];
      if (id === undefined) continue;
      const p = `${path}/${field}`;
      if (dd[flag] !== true) this.report(p, `${field} requires dragDrop.${flag} to be true`);
      if (!ids || !ids.has(id)) this.report(p, message.replace('{id}', String(id)));
    }
  }

  private checkSimulation(sim: Json, path: string, owner: string) {
    if (sim.acceptedValues !== undefined && sim.role !== 'inputField') {
      this.report(`${path}/acceptedValues`, 'acceptedValues requires simulation.role to be "inputField"');
    }
    if (sim.demoText !== undefined && sim.role !== 'inputField') {
      this.report(`${path}/demoText`, 'demoText requires simulation.role to be "inputField"');
    }
    if (sim.highlightObjectId === undefined) return;
    const p = `${path}/highlightObjectId`;
    if (sim.role !== 'clickBox' && sim.role !== 'inputField') {
      this.report(p, 'highlightObjectId requires simulation.role to be "clickBox" or "inputField"');
      return;
    }
    if (this.objectRef(sim.highlightObjectId, owner, p)) {
      const role = this.objects.get(sim.highlightObjectId)?.obj.simulation?.role;
      if (role !== undefined && role !== 'highlightBox') {
        this.report(p, `object "${sim.highlightObjectId}" has simulation.role "${role}", not "highlightBox"`);
      }
    }
  }

  /** Object reference check; true when the object exists (whatever its place). */
  private objectRef(id: unknown, expected: string | undefined, path: string): boolean {
    if (typeof id !== 'string') return false;
    const o = this.objects.get(id);
    if (!o) {
      this.report(
        path,
        `object "${id}" does not exist (hint: choose an existing objectId on the target slide or "master")`,
      );
      return false;
    }
    if (expected === undefined) return true;
    const shared = o.owner === MASTER_KEY || this.isLayoutKey(o.owner);
    if (expected === 'master') {
      if (!shared) {
        this.report(
          path,
          `object "${id}" is on slide "${o.owner}", not "master" (hint: set target to ` +
            `{"slide":"${o.owner}","object":"${id}"})`,
        );
      }
      return true;
    }
    if (o.owner === expected || o.owner === MASTER_KEY) return true;
    if (this.isLayoutKey(o.owner)) {
      const slide = this.slides.get(expected)?.value;
      if (slide && slide.background?.hidden !== true && this.slideLayoutKey(expected) === o.owner) return true;
      this.report(
        path,
        `object "${id}" is on layout "${o.owner.slice('__layout_'.length)}", not "${expected}" ` +
          `(hint: set target to {"slide":"master","object":"${id}"})`,
      );
      return true;
    }
    this.report(
      path,
      `object "${id}" is on slide "${o.owner}", not "${expected}" (hint: set target to ` +
        `{"slide":"${o.owner}","object":"${id}"})`,
    );
    return true;
  }

  /** Cross-slide reference of an action or operand; returns the object when it exists. */
  private crossRef(holder: Json, field: string, path: string, owner: string | undefined): Json | undefined {
    const id = holder[field];
    const target = isObj(holder.target) ? holder.target : undefined;
    if (target && target.object !== id) {
      this.report(
        `${path}/target/object`,
        `target.object "${target.object}" does not match ${field} "${id}" (hint: set ` + `target.object to "${id}")`,
      );
    }
    if (target && holder.slideId !== undefined && target.slide !== holder.slideId) {
      this.report(
        `${path}/slideId`,
        `slideId "${holder.slideId}" does not match target.slide "${target.slide}" (hint: ` +
          `omit slideId or set it to "${target.slide}")`,
      );
    }
    let expected = owner;
    const stated = target ? target.slide : holder.slideId;
    if (stated !== undefined) {
      expected = stated;
      if (stated !== 'master' && !this.slides.has(stated)) {
        this.report(
          target ? `${path}/target/slide` : `${path}/slideId`,
          `slide "${stated}" does not exist (hint: choose an existing slide id or "master")`,
        );
        return this.objects.get(id)?.obj;
      }
    }
    this.objectRef(id, expected, `${path}/${field}`);
    return this.objects.get(id)?.obj;
  }

  // ------------------------------------------------------------ phase 4

  private realSlide(owner: string | undefined): string | undefined {
    return owner !== undefined && this.slides.has(owner) ? owner : undefined;
  }

  private checkTrigger({ trigger, path, owner, onLayer }: TriggerInfo) {
    const ev = trigger.event;
    if (isObj(ev)) {
      const ep = `${path}/event`;
      this.objectRef(ev.objectId, owner, `${ep}/objectId`);
      if (ev.blockId !== undefined) this.blockClick(ev.blockId, owner, `${ep}/blockId`);
      this.exists(this.questions, 'question', ev.questionId, `${ep}/questionId`);
      this.objectRef(ev.targetObjectId, owner, `${ep}/targetObjectId`);
      if (typeof ev.cuePointId === 'string' && this.cuePoints.get(ev.cuePointId)?.slideId !== owner) {
        this.report(`${ep}/cuePointId`, `cue point "${ev.cuePointId}" is not on slide "${owner}"`);
      }
      const target = typeof ev.objectId === 'string' ? this.objects.get(ev.objectId) : undefined;
      if (ev.type === 'mediaBookmark') {
        if (target && target.obj.type !== 'video') this.report(`${ep}/objectId`, 'mediaBookmark needs a video object');
        const bookmark = this.bookmarks.get(ev.bookmarkId);
        if (!bookmark || bookmark.objectId !== ev.objectId || !target || target.owner !== owner) {
          this.report(`${ep}/bookmarkId`, 'bookmark must belong to the referenced video on the owning slide');
        }
      }
      if (ev.type === 'stateChanged' && target && !list(target.obj.states).some((s) => s.name === ev.state)) {
        this.report(`${ep}/state`, `object "${ev.objectId}" has no state "${ev.state}"`);
      }
      if (ev.type === 'valueChanged' && target && target.obj.input === undefined) {
        this.report(`${ep}/objectId`, 'valueChanged needs an input object');
      }
    }
    list(trigger.actions).forEach((a, i) => this.checkAction(a, `${path}/actions/${i}`, owner, onLayer));
  }

  private blockClick(id: string, owner: string, path: string) {
    const b = this.blocks.get(id);
    if (!b) {
      this.report(path, `block "${id}" does not exist (hint: choose a button or image block id on slide "${owner}")`);
    } else if (b.owner !== owner) {
      this.report(
        path,
        `block "${id}" is on slide "${b.owner}", not "${owner}" (hint: add the trigger to slide "${b.owner}")`,
      );
    } else if (b.block.type !== 'button' && b.block.type !== 'image') {
      this.report(
        path,
        `block "${id}" is a ${b.block.type} block; only button and image blocks fire click triggers ` +
          '(hint: choose a button or image block)',
      );
    }
  }

  private checkAction(a: Json, path: string, owner: string | undefined, onLayer: boolean) {
    if (!isObj(a)) return;
    const slideOwner = this.realSlide(owner);
    switch (a.type) {
      case 'goToSlide':
      case 'printSlide':
        this.exists(this.slides, 'slide', a.slideId, `${path}/slideId`);
        break;
      case 'showLayer':
      case 'hideLayer': {
        if (a.slideId !== undefined && !this.slides.has(a.slideId)) {
          this.report(`${path}/slideId`, `slide "${a.slideId}" does not exist (hint: choose an existing slide id)`);
          break;
        }
        const expected = a.slideId ?? slideOwner;
        if (a.layerId !== undefined) this.layerCheck(a.layerId, expected, `${path}/layerId`);
        else if (a.type === 'hideLayer') {
          if (a.slideId !== undefined && a.slideId !== owner) {
            this.report(
              `${path}/slideId`,
              'hideLayer on another slide requires layerId (hint: specify layerId on the target slide)',
            );
          } else if (!onLayer) {
            this.report(path, 'hideLayer without layerId must be owned by a layer trigger');
          }
        }
        break;
      }
      case 'showObject':
      case 'hideObject':
      case 'enableObject':
      case 'disableObject':
        this.crossRef(a, 'objectId', path, owner);
        break;
      case 'playMedia':
      case 'pauseMedia':
      case 'stopMedia': {
        const o = this.crossRef(a, 'objectId', path, owner);
        if (o && o.type !== 'video' && o.type !== 'audio')
          this.report(`${path}/objectId`, `${a.type} needs a video or audio object`);
        break;
      }
      case 'setState': {
        const o = this.crossRef(a, 'objectId', path, owner);
        if (o && !list(o.states).some((s) => s.name === a.state))
          this.report(`${path}/state`, `object "${a.objectId}" has no state "${a.state}"`);
        break;
      }
      case 'cycleState': {
        const o = this.crossRef(a, 'objectId', path, owner);
        if (o && list(o.states).length < 2)
          this.report(`${path}/objectId`, 'cycleState needs an object with at least two states');
        break;
      }
      case 'emphasize': {
        const o = this.crossRef(a, 'objectId', path, owner);
        if (o && !list(o.animations?.emphasis).some((e) => e.id === a.emphasisId)) {
          this.report(`${path}/emphasisId`, `object "${a.objectId}" has no emphasis "${a.emphasisId}"`);
        }
        break;
      }
      case 'moveAlongPath': {
        const o = this.crossRef(a, 'objectId', path, owner);
        if (o && !list(o.animations?.motionPaths).some((m) => m.id === a.motionPathId)) {
          this.report(`${path}/motionPathId`, `object "${a.objectId}" has no motion path "${a.motionPathId}"`);
        }
        break;
      }
      case 'setVariable':
        this.checkSetVariable(a, path, owner);
        break;
      case 'submitQuestion':
        this.exists(this.questions, 'question', a.questionId, `${path}/questionId`);
        break;
      case 'submitQuiz':
      case 'reviewQuiz':
      case 'retryQuiz':
        this.exists(this.quizzes, 'quiz', a.quizId, `${path}/quizId`);
        break;
      case 'if':
        this.checkCondition(a.condition, `${path}/condition`, owner);
        list(a.then).forEach((x, i) => this.checkAction(x, `${path}/then/${i}`, owner, onLayer));
        list(a.else).forEach((x, i) => this.checkAction(x, `${path}/else/${i}`, owner, onLayer));
        break;
      case 'unmapped':
        this.unmappedActions.push(path);
        break;
      case 'goToSection':
        this.exists(this.sections, 'section', a.sectionId, `${path}/sectionId`);
        break;
      case 'showMediaOverlay': {
        this.exists(this.slides, 'slide', a.slideId, `${path}/slideId`);
        this.objectRef(a.objectId, owner, `${path}/objectId`);
        const o = this.objects.get(a.objectId);
        if (o) {
          if (o.obj.type !== 'video') this.report(`${path}/objectId`, 'a media overlay requires a video object');
          if (o.owner === a.slideId)
            this.report(`${path}/slideId`, 'a video cannot overlay its owning slide over itself');
        }
        break;
      }
      case 'lightboxSlide':
        this.exists(this.slides, 'slide', a.slideId, `${path}/slideId`);
        if (a.slideId === owner) this.report(`${path}/slideId`, 'a slide cannot lightbox itself');
        break;
      case 'pauseTimeline':
      case 'resumeTimeline':
      case 'seekTimeline':
        this.layerCheck(a.layerId, slideOwner, `${path}/layerId`);
        if (typeof a.cuePointId === 'string') {
          const cue = this.cuePoints.get(a.cuePointId);
          if (!cue) this.report(`${path}/cuePointId`, `cue point "${a.cuePointId}" does not exist`);
          else if (owner !== undefined && cue.slideId !== owner) {
            this.report(`${path}/cuePointId`, `cue point "${a.cuePointId}" is not on slide "${owner}"`);
          }
        }
        break;
      case 'runActionGroup':
        this.exists(this.actionGroups, 'action group', a.actionGroupId, `${path}/actionGroupId`);
        break;
      default:
        break;
    }
  }

  private checkSetVariable(a: Json, path: string, owner: string | undefined) {
    const valueType = isObj(a.value) ? this.operandType(a.value, `${path}/value`, owner) : undefined;
    const v = this.variables.get(a.variableId)?.value;
    if (!v) return;
    if (v.kind === 'quizProperty') this.report(`${path}/variableId`, `quiz property "${v.id}" is read-only`);
    else if (['random', 'elapsedTime', 'questionResult'].includes(v.kind)) {
      this.report(`${path}/variableId`, `computed property "${v.id}" is read-only`);
    }
    if (a.operator === 'toggle' && v.type !== 'boolean')
      this.report(`${path}/operator`, 'toggle needs a boolean variable');
    if (['add', 'subtract', 'multiply', 'divide', 'modulo'].includes(a.operator) && v.type !== 'number') {
      this.report(`${path}/operator`, `${a.operator} needs a number variable`);
    }
    if (valueType !== undefined && valueType !== v.type) {
      this.report(`${path}/value`, `cannot assign ${valueType} to ${v.type} variable "${v.id}"`);
    }
  }

  private operandType(op: Json, path: string, owner: string | undefined): string | undefined {
    if (has(op, 'literal')) {
      const t = typeof op.literal;
      return t === 'string' ? 'text' : t === 'number' ? 'number' : t === 'boolean' ? 'boolean' : undefined;
    }
    if (has(op, 'variableId')) return this.variables.get(op.variableId)?.value.type;
    if (has(op, 'objectStateOf')) {
      this.crossRef(op, 'objectStateOf', path, owner);
      return 'text';
    }
    return undefined;
  }

  private checkCondition(c: Json, path: string, owner: string | undefined): void {
    if (!isObj(c)) return;
    if (Array.isArray(c.all))
      return c.all.forEach((x: Json, i: number) => this.checkCondition(x, `${path}/all/${i}`, owner));
    if (Array.isArray(c.any))
      return c.any.forEach((x: Json, i: number) => this.checkCondition(x, `${path}/any/${i}`, owner));
    if (has(c, 'not')) return this.checkCondition(c.not, `${path}/not`, owner);
    const left = isObj(c.left) ? this.operandType(c.left, `${path}/left`, owner) : undefined;
    const right = isObj(c.right) ? this.operandType(c.right, `${path}/right`, owner) : undefined;
    const known = [left, right].filter((t): t is string => t !== undefined);
    const op = c.operator;
    if (['gt', 'gte', 'lt', 'lte'].includes(op) && known.some((t) => t !== 'number')) {
      this.report(path, `operator "${op}" needs numbers`);
    }
    if (['contains', 'notContains', 'isEmpty', 'isNotEmpty'].includes(op) && known.some((t) => t !== 'text')) {
      this.report(path, `operator "${op}" needs text`);
    }
    if ((op === 'eq' || op === 'neq') && left !== undefined && right !== undefined && left !== right) {
      this.report(path, `cannot compare ${left} with ${right}`);
    }
    if (c.caseSensitive !== undefined && left !== undefined && left !== 'text') {
      this.report(`${path}/caseSensitive`, 'caseSensitive applies only to text comparisons');
    }
    if (isObj(c.left) && has(c.left, 'objectStateOf') && isObj(c.right) && has(c.right, 'literal')) {
      const o = this.objects.get(c.left.objectStateOf);
      if (o && !list(o.obj.states).some((s) => s.name === c.right.literal)) {
        this.report(`${path}/right`, `object "${c.left.objectStateOf}" has no state "${c.right.literal}"`);
      }
    }
  }

  // ------------------------------------------------------------ phase 5

  private checkActionGroups() {
    const exposed = new Map<string, string>();
    list(this.doc.actionGroups).forEach((g, i) => {
      const p = `/actionGroups/${i}`;
      if (typeof g.exposedAs === 'string') {
        const first = exposed.get(g.exposedAs);
        if (first !== undefined) {
          this.report(
            `${p}/exposedAs`,
            `duplicate exposed action group name "${g.exposedAs}" (already used at ${first})`,
          );
        } else exposed.set(g.exposedAs, `${p}/exposedAs`);
      }
      this.exists(this.slides, 'slide', g.slideId, `${p}/slideId`);
      const owner = this.realSlide(g.slideId);
      list(g.actions).forEach((a, j) => this.checkAction(a, `${p}/actions/${j}`, owner, false));
    });
  }

  // ------------------------------------------------------------ phase 6

  private checkQuestions() {
    list(this.doc.questions).forEach((q, i) => this.checkQuestion(q, `/questions/${i}`));
  }

  private checkQuestion(q: Json, p: string) {
    const seen = new Set<string>();
    for (const key of CHOICE_LISTS) {
      list(q[key]).forEach((c, j) => {
        if (seen.has(c.id)) this.report(`${p}/${key}/${j}/id`, `duplicate id "${c.id}" within question`);
        seen.add(c.id);
      });
    }
    const ids = (key: string) => new Set(list(q[key]).map((c) => c.id));
    const defined = (set: Set<string>, kind: string, id: unknown, path: string) => {
      if (typeof id === 'string' && !set.has(id)) this.report(path, `${kind} "${id}" is not defined in this question`);
    };
    switch (q.type) {
      case 'multiple_choice':
        defined(ids('choices'), 'choice', q.correctChoiceId, `${p}/correctChoiceId`);
        break;
      case 'multiple_response': {
        const set = ids('choices');
        list(q.correctChoiceIds).forEach((id, j) => defined(set, 'choice', id, `${p}/correctChoiceIds/${j}`));
        break;
      }
      case 'matching': {
        const sources = ids('sources');
        const targets = ids('targets');
        const paired = new Set<string>();
        list(q.correctPairs).forEach((pair, j) => {
          const pp = `${p}/correctPairs/${j}`;
          defined(sources, 'source', pair.sourceId, `${pp}/sourceId`);
          defined(targets, 'target', pair.targetId, `${pp}/targetId`);
          if (paired.has(pair.sourceId)) this.report(pp, `source "${pair.sourceId}" is paired more than once`);
          paired.add(pair.sourceId);
        });
        break;
      }
      case 'sequence':
        if (Array.isArray(q.correctOrder)) {
          const a = [...q.correctOrder].map(String).sort();
          const b = list(q.items)
            .map((c) => String(c.id))
            .sort();
          if (a.length !== b.length || a.some((x, k) => x !== b[k])) {
            this.report(`${p}/correctOrder`, 'correctOrder must list every item exactly once');
          }
        }
        break;
      case 'hotspot': {
        const regionIds = new Set<string>();
        list(q.regions).forEach((r, j) => {
          const rp = `${p}/regions/${j}`;
          if (regionIds.has(r.id)) this.report(`${rp}/id`, `duplicate region id "${r.id}"`);
          regionIds.add(r.id);
          const n = list(r.points).length;
          if (r.shape === 'polygon' && n < 3) this.report(`${rp}/points`, 'polygon needs at least 3 points');
          if ((r.shape === 'rectangle' || r.shape === 'ellipse') && n !== 2) {
            this.report(`${rp}/points`, `${r.shape} needs exactly 2 corner points`);
          }
        });
        list(q.correctRegionIds).forEach((id, j) => defined(regionIds, 'region', id, `${p}/correctRegionIds/${j}`));
        break;
      }
      case 'drag_and_drop': {
        const drags = ids('draggables');
        const drops = ids('dropTargets');
        list(q.correctPlacements).forEach((pl, j) => {
          defined(drags, 'draggable', pl.draggableId, `${p}/correctPlacements/${j}/draggableId`);
          defined(drops, 'drop target', pl.dropTargetId, `${p}/correctPlacements/${j}/dropTargetId`);
        });
        break;
      }
      case 'word_bank': {
        const blanks: string[] = [];
        list(q.segments).forEach((s, j) => {
          if (typeof s.blankId !== 'string') return;
          if (blanks.includes(s.blankId)) this.report(`${p}/segments/${j}`, `blank "${s.blankId}" appears twice`);
          else blanks.push(s.blankId);
        });
        if (Array.isArray(q.correctTokens)) {
          const blankSet = new Set(blanks);
          const tokens = ids('tokens');
          const answered = new Set<string>();
          q.correctTokens.forEach((e: Json, j: number) => {
            defined(blankSet, 'blank', e.blankId, `${p}/correctTokens/${j}/blankId`);
            defined(tokens, 'token', e.tokenId, `${p}/correctTokens/${j}/tokenId`);
            answered.add(e.blankId);
          });
          for (const b of blanks)
            if (!answered.has(b)) this.report(`${p}/correctTokens`, `blank "${b}" has no correct token`);
        }
        break;
      }
      case 'categorize': {
        const items = ids('items');
        const cats = ids('categories');
        const assigned = new Set<string>();
        list(q.correctAssignments).forEach((as, j) => {
          const ap = `${p}/correctAssignments/${j}`;
          defined(items, 'item', as.itemId, `${ap}/itemId`);
          defined(cats, 'category', as.categoryId, `${ap}/categoryId`);
          if (assigned.has(as.itemId)) this.report(ap, `item "${as.itemId}" is assigned more than once`);
          assigned.add(as.itemId);
        });
        break;
      }
      case 'likert': {
        const values = list(q.scale).map((s) => s.value);
        if (new Set(values).size !== values.length) this.report(`${p}/scale`, 'scale values must be unique');
        if (q.scoring?.mode === 'graded') this.report(`${p}/scoring/mode`, 'likert questions cannot be graded');
        if (q.answerKeyStatus !== undefined) this.report(`${p}/answerKeyStatus`, 'likert questions have no answer key');
        break;
      }
      case 'essay':
        if (q.scoring?.mode === 'graded' && q.scoring.correctPoints !== undefined) {
          this.report(`${p}/scoring`, 'essay responses have no automatic correct answer');
        }
        if (q.answerKeyStatus !== undefined) this.report(`${p}/answerKeyStatus`, 'essay questions have no answer key');
        break;
      case 'numeric':
        if (isObj(q.answer) && typeof q.answer.min === 'number' && q.answer.min > q.answer.max) {
          this.report(`${p}/answer`, 'answer.min is greater than answer.max');
        }
        break;
      default:
        break;
    }
    const feedback = (item: Json, path: string) => {
      if (!isObj(item) || item.layerId === undefined) return;
      const lp = `${path}/layerId`;
      const slide = this.placements.get(q.id);
      if (slide === undefined)
        return this.report(lp, 'feedback layer given but the question is not placed on any slide');
      const layer = this.layers.get(item.layerId);
      this.layerCheck(item.layerId, slide, lp);
      if (layer && layer.layer.kind !== 'feedback') this.report(lp, `layer "${item.layerId}" is not a feedback layer`);
    };
    if (isObj(q.feedback)) for (const k of Object.keys(q.feedback)) feedback(q.feedback[k], `${p}/feedback/${k}`);
    for (const key of CHOICE_LISTS) list(q[key]).forEach((c, j) => feedback(c.feedback, `${p}/${key}/${j}/feedback`));
  }

  // ------------------------------------------------------------ phase 7

  private checkPoolsAndQuizzes() {
    list(this.doc.questionPools).forEach((pool, i) => {
      const p = `/questionPools/${i}`;
      list(pool.questionIds).forEach((id, j) => this.exists(this.questions, 'question', id, `${p}/questionIds/${j}`));
      const n = list(pool.questionIds).length;
      if (typeof pool.drawCount === 'number' && pool.drawCount > n) {
        this.report(`${p}/drawCount`, `drawCount ${pool.drawCount} exceeds the pool's ${n} questions`);
      }
    });
    const quizOf = new Map<string, string>();
    list(this.doc.quizzes).forEach((quiz, i) => {
      const p = `/quizzes/${i}`;
      list(quiz.questionIds).forEach((id, j) => {
        const qp = `${p}/questionIds/${j}`;
        this.exists(this.questions, 'question', id, qp);
        const earlier = quizOf.get(id);
        if (earlier !== undefined) this.report(qp, `question "${id}" already belongs to quiz "${earlier}"`);
        quizOf.set(id, quiz.id);
      });
      list(quiz.poolIds).forEach((id, j) => this.exists(this.pools, 'question pool', id, `${p}/poolIds/${j}`));
      if (typeof quiz.resultsSlideId === 'string') {
        const s = this.slides.get(quiz.resultsSlideId)?.value;
        if (!s) this.report(`${p}/resultsSlideId`, `slide "${quiz.resultsSlideId}" does not exist`);
        else if (s.kind !== 'results' || s.results?.quizId !== quiz.id) {
          this.report(
            `${p}/resultsSlideId`,
            `slide "${quiz.resultsSlideId}" is not a results slide for quiz "${quiz.id}"`,
          );
        }
      }
      if (typeof quiz.introSlideId === 'string') {
        const s = this.slides.get(quiz.introSlideId)?.value;
        if (!s) this.report(`${p}/introSlideId`, `slide "${quiz.introSlideId}" does not exist`);
        else if (s.kind !== 'content')
          this.report(`${p}/introSlideId`, `intro slide "${quiz.introSlideId}" must be a content slide`);
      }
    });
  }

  // ------------------------------------------------------------ phase 8

  private checkTexts() {
    list(this.doc.questions).forEach((q, i) => {
      const p = `/questions/${i}`;
      this.addText(q.prompt, p, 'prompt');
      this.addText(q.accessibleText, p, 'accessibleText');
      if (isObj(q.feedback))
        for (const k of Object.keys(q.feedback)) this.addText(q.feedback[k]?.text, `${p}/feedback/${k}/text`);
      for (const key of CHOICE_LISTS) {
        list(q[key]).forEach((c, j) => {
          this.addText(c.content, `${p}/${key}/${j}/content`);
          this.addText(c.feedback?.text, `${p}/${key}/${j}/feedback/text`);
        });
      }
    });
    for (const { text, base, suffix } of this.texts) {
      if (!Array.isArray(text.paragraphs)) continue;
      const path = suffix === undefined ? base : `${base}/${suffix}`;
      const lines = text.paragraphs.map((para: Json, i: number) => {
        this.exists(this.textStyles, 'text style', para.styleId, `${path}/paragraphs/${i}/styleId`);
        return list(para.runs)
          .map((r) => (has(r, 'variableId') ? `{{${r.variableId}}}` : String(r.text ?? '')))
          .join('');
      });
      const expected = lines.join('\n');
      if (text.plain !== expected) {
        this.report(`${path}/plain`, `plain text does not match paragraphs (expected ${JSON.stringify(expected)})`);
      }
    }
  }

  // ------------------------------------------------------------ phase 9

  private checkThemeColors() {
    this.issues.push(...this.themeIssues);
  }

  // ------------------------------------------------------------ phase 10

  private checkOmissions() {
    const paths = new Set<string>();
    list(this.doc.omissions).forEach((o, i) => {
      if (typeof o.path !== 'string') return;
      paths.add(o.path);
      if (!resolveJsonPointer(this.doc, o.path).found) {
        this.report(`/omissions/${i}/path`, `path "${o.path}" does not exist in this document`);
      }
    });
    for (const p of [...this.needsOmission, ...this.unmappedActions]) {
      if (!paths.has(p)) this.report(p, 'unmapped/other constructs need an omission whose path points here');
    }
    list(this.doc.questions).forEach((q, i) => {
      const p = `/questions/${i}`;
      if (q.answerKeyStatus === 'unresolved' && !paths.has(p)) {
        this.report(
          `${p}/answerKeyStatus`,
          'an unresolved answer key needs an omission whose path points at the question',
        );
      }
    });
  }
}

/** The semantic checks alone. Expects a schema-valid document; may throw on other input. */
export function checkSemantics(doc: unknown): ValidationIssue[] {
  return new Checker(doc).run();
}

// The course structure tools: sections, slides, their order, design, durations, focus order and the course itself.
import { createCourse } from '../../builders/course-settings';
import { setCourseTitle } from '../../builders/course-settings';
import { duplicateSection, duplicateSlide } from '../../builders/copy';
import { configureSlide } from '../../builders/slide-config';
import {
  addSection,
  addSlide,
  deleteSection,
  deleteSlide,
  moveSlideTool,
  NAMED_LAYOUTS,
  setSlidesDuration,
  setSlideTransition,
  TRANSITION_DIRECTIONS,
  TRANSITION_EFFECTS,
} from '../../builders/slides';
import { setFocusOrder } from '../../builders/states';
import { InvalidOperationError } from '../../errors';
import type { JsonObject, JsonValue } from '../../json';
import type { DocumentOperation } from '../../types';
import type { ToolDefinition } from '../registry';
import { editSession, id, objectSchema, optionalId, planAnswer, text } from './common';

const DOC = { type: 'document' } as const;

export const addSectionTool: ToolDefinition = {
  name: 'add_section',
  title: 'Add section',
  kind: 'write',
  description:
    'Adds an empty section (lesson) after the given section, or last; the course gets a section list when it has none. Example: {"title": "Evacuation"}',
  inputSchema: objectSchema(
    { title: text('the section title'), afterSectionId: id('the section the new one follows') },
    ['title'],
  ),
  example: {
    input: { title: 'Evacuation' },
    output: { ok: true, batch: { id: 'batch-0' }, changed: ['new-section-1'], summary: 'Add section Evacuation' },
  },
  execute(session, input) {
    return addSection(editSession(session), { title: input.title, afterSectionId: input.afterSectionId });
  },
};

export const addSlideTool: ToolDefinition = {
  name: 'add_slide',
  title: 'Add slide',
  kind: 'write',
  description:
    'Adds a slide with starter content for the named layout, after afterSlideId (also in its section) or last in sectionId, else at the end. Example: {"title": "Exits", "layout": "title-and-text", "afterSlideId": "slide-1"}',
  inputSchema: objectSchema(
    {
      title: text('the slide title'),
      layout: { type: 'string', enum: [...NAMED_LAYOUTS], description: 'the starter layout' },
      sectionId: id('the section that owns the new slide'),
      afterSlideId: id('the slide the new one follows'),
    },
    ['title', 'layout'],
  ),
  example: {
    input: { title: 'Exits', layout: 'title-and-text', afterSlideId: 'slide-1' },
    output: { ok: true, batch: { id: 'batch-0' }, summary: 'Add slide Exits', data: { slideId: 'new-slide-1' } },
  },
  execute(session, input) {
    const edit = addSlide(editSession(session), {
      title: input.title,
      layout: input.layout,
      sectionId: input.sectionId,
      afterSlideId: input.afterSlideId,
    });
    return { ...edit, data: { slideId: edit.slideId } };
  },
};

export const moveSlideToolDef: ToolDefinition = {
  name: 'move_slide',
  title: 'Move slide',
  kind: 'write',
  description:
    'Moves a slide in play order (toIndex) or into a section at a place among its other slides (sectionId with sectionIndex, default last); sectionId null takes it out of every section. Example: {"slideId": "slide-3", "toIndex": 0}',
  inputSchema: objectSchema(
    {
      slideId: id('the slide to move'),
      toIndex: { type: 'integer', minimum: 0, description: 'play-order index' },
      sectionId: optionalId('destination section, or null to leave every section'),
      sectionIndex: { type: 'integer', minimum: 0, description: 'place among the section’s other slides' },
    },
    ['slideId'],
  ),
  example: {
    input: { slideId: 'slide-3', toIndex: 0 },
    output: { ok: true, batch: { id: 'batch-0' }, summary: 'Move slide slide-3' },
  },
  execute(session, input) {
    if (typeof input.sectionId === 'string' && input.toIndex === undefined && input.sectionIndex === undefined) {
      return moveSlideTool(editSession(session), {
        slideId: input.slideId,
        toIndex: undefined,
        sectionId: input.sectionId,
      });
    }
    return moveSlideTool(editSession(session), {
      slideId: input.slideId,
      toIndex: input.toIndex,
      sectionId: input.sectionId,
      sectionIndex: input.sectionIndex,
    });
  },
};

export const deleteSlideTool: ToolDefinition = {
  name: 'delete_slide',
  title: 'Delete slide',
  kind: 'write',
  description:
    'Deletes a slide with the questions it hosts and its places in sections and quizzes; refused while interactions elsewhere still point at it. Example: {"slideId": "slide-3"}',
  inputSchema: objectSchema({ slideId: id('the slide to delete') }, ['slideId']),
  example: {
    input: { slideId: 'slide-3' },
    output: { ok: true, batch: { id: 'batch-0' }, summary: 'Delete slide slide-3' },
  },
  execute(session, input) {
    return deleteSlide(editSession(session), { slideId: input.slideId });
  },
};

export const deleteSectionTool: ToolDefinition = {
  name: 'delete_section',
  title: 'Delete section',
  kind: 'write',
  description: 'Removes a section grouping; its slides stay in the course. Example: {"sectionId": "section-1"}',
  inputSchema: objectSchema({ sectionId: id('the section to remove') }, ['sectionId']),
  example: {
    input: { sectionId: 'section-1' },
    output: { ok: true, batch: { id: 'batch-0' }, changed: ['section-1'], summary: 'Delete section section-1' },
  },
  execute(session, input) {
    return deleteSection(editSession(session), { sectionId: input.sectionId });
  },
};

export const duplicateSlideTool: ToolDefinition = {
  name: 'duplicate_slide',
  title: 'Duplicate slide',
  kind: 'write',
  description:
    'Copies a slide with new ids, its hosted questions and internal references remapped, right after the original or after afterSlideId. Example: {"slideId": "slide-1"}',
  inputSchema: objectSchema({ slideId: id('the slide to copy'), afterSlideId: id('the slide the copy follows') }, [
    'slideId',
  ]),
  example: {
    input: { slideId: 'slide-1' },
    output: {
      ok: true,
      batch: { id: 'batch-0' },
      summary: 'Duplicate slide slide-1',
      data: { slideId: 'new-slide-1' },
    },
  },
  execute(session, input) {
    const edit = duplicateSlide(editSession(session), { slideId: input.slideId, afterSlideId: input.afterSlideId });
    return { ...edit, data: { slideId: edit.slideId } };
  },
};

export const duplicateSectionTool: ToolDefinition = {
  name: 'duplicate_section',
  title: 'Duplicate section',
  kind: 'write',
  description:
    'Copies a section and all its slides as one change, placed right after the original. Example: {"sectionId": "section-1"}',
  inputSchema: objectSchema({ sectionId: id('the section to copy') }, ['sectionId']),
  example: {
    input: { sectionId: 'section-1' },
    output: {
      ok: true,
      batch: { id: 'batch-0' },
      summary: 'Duplicate section section-1',
      data: { sectionId: 'new-section-1' },
    },
  },
  execute(session, input) {
    const edit = duplicateSection(editSession(session), { sectionId: input.sectionId });
    return { ...edit, data: { sectionId: edit.sectionId } };
  },
};

const bounds = {
  type: 'object' as const,
  properties: {
    x: { type: 'number' as const },
    y: { type: 'number' as const },
    width: { type: 'number' as const },
    height: { type: 'number' as const },
  },
  required: ['x', 'y', 'width', 'height'],
  additionalProperties: false,
  description: 'placeholder bounds {x, y, width, height} in pixels',
};

export const configureSlideTool: ToolDefinition = {
  name: 'configure_slide',
  title: 'Configure slide',
  kind: 'write',
  description:
    'Makes one design change to a slide: its size, named layout or layout reset, background, background visibility, a theme preset, or the course master. Example: {"slideId": "slide-1", "action": "theme", "preset": "harbor"}',
  inputSchema: objectSchema(
    {
      slideId: id('the slide to configure'),
      action: {
        type: 'string',
        enum: ['size', 'layout', 'reset-layout', 'background', 'background-hidden', 'theme', 'master'],
        description: 'the design change',
      },
      width: { type: 'number', description: 'slide width for size' },
      height: { type: 'number', description: 'slide height for size' },
      layout: { type: 'string', enum: [...NAMED_LAYOUTS], description: 'named layout for layout' },
      hidden: { type: 'boolean', description: 'background-hidden value' },
      preset: { type: 'string', enum: ['orchard', 'harbor', 'graphite'], description: 'theme preset' },
      opacity: { type: 'number', minimum: 0, maximum: 1, description: 'background opacity' },
      header: { type: ['string', 'null'], description: 'master header text' },
      footer: { type: ['string', 'null'], description: 'master footer text' },
      pictureShapeKind: {
        type: 'string',
        enum: ['rectangle', 'roundedRectangle', 'ellipse', 'triangle', 'callout', 'arrow'],
        description: 'master picture placeholder shape',
      },
      titleBounds: bounds,
      contentBounds: bounds,
      fill: { type: ['object', 'null'], description: 'a fill such as {"type": "solid", "color": "#ffffff"}' },
    },
    ['slideId', 'action'],
  ),
  example: {
    input: { slideId: 'slide-1', action: 'theme', preset: 'harbor' },
    output: { ok: true, batch: { id: 'batch-0' }, summary: 'Apply theme on slide-1' },
  },
  execute(session, input) {
    return configureSlide(editSession(session), { ...input, slideId: input.slideId, action: input.action });
  },
};

export const setSlidesDurationTool: ToolDefinition = {
  name: 'set_slides_duration',
  title: 'Set slide durations',
  kind: 'write',
  description:
    'Sets or clears (null) durationSeconds on each listed slide whose value differs. Example: {"slideIds": ["slide-1", "slide-2"], "durationSeconds": 8}',
  inputSchema: objectSchema(
    {
      slideIds: { type: 'array', minItems: 1, maxItems: 500, items: { type: 'string', minLength: 1 } },
      durationSeconds: { type: ['number', 'null'], minimum: 0, maximum: 1_000_000, description: 'seconds' },
    },
    ['slideIds', 'durationSeconds'],
  ),
  example: {
    input: { slideIds: ['slide-1', 'slide-2'], durationSeconds: 8 },
    output: {
      ok: true,
      batch: { id: 'batch-0' },
      changed: ['slide-1', 'slide-2'],
      summary: 'Set duration on 2 slides',
    },
  },
  execute(session, input) {
    return planAnswer(
      session,
      setSlidesDuration(session.doc, { slideIds: input.slideIds, durationSeconds: input.durationSeconds }),
    );
  },
};

export const setSlideTransitionTool: ToolDefinition = {
  name: 'set_slide_transition',
  title: 'Set slide transition',
  kind: 'write',
  description:
    'Edits a slide’s transition effect, direction or duration (null clears); applyToAll copies the result to every slide. Example: {"slideId": "slide-2", "effect": "fade", "durationSeconds": 0.5}',
  inputSchema: objectSchema(
    {
      slideId: id('the slide'),
      effect: { type: ['string', 'null'], enum: [...TRANSITION_EFFECTS, null], description: 'transition effect' },
      direction: { type: ['string', 'null'], enum: [...TRANSITION_DIRECTIONS, null], description: 'direction' },
      durationSeconds: { type: ['number', 'null'], minimum: 0, description: 'seconds' },
      applyToAll: { type: 'boolean', description: 'copy the transition to every slide' },
    },
    ['slideId'],
    [['effect', 'direction', 'durationSeconds', 'applyToAll']],
  ),
  example: {
    input: { slideId: 'slide-2', effect: 'fade', durationSeconds: 0.5 },
    output: { ok: true, batch: { id: 'batch-0' }, changed: ['slide-2'], summary: 'Edit slide transition (slide-2)' },
  },
  execute(session, input) {
    return planAnswer(session, setSlideTransition(session.doc, { ...input, slideId: input.slideId }));
  },
};

export const setFocusOrderTool: ToolDefinition = {
  name: 'set_focus_order',
  title: 'Set keyboard focus order',
  kind: 'write',
  description:
    'Gives the listed objects of a slide or layer the keyboard focus order 1..N and removes it from the others; null or [] resets it. Example: {"slideId": "slide-1", "objectIds": ["next-button", "title-1"]}',
  inputSchema: objectSchema(
    {
      slideId: id('the slide'),
      objectIds: {
        type: ['array', 'null'],
        items: { type: 'string', minLength: 1 },
        description: 'objects in focus order',
      },
      layerId: id('a layer of the slide'),
    },
    ['slideId', 'objectIds'],
  ),
  example: {
    input: { slideId: 'slide-1', objectIds: ['next-button', 'title-1'] },
    output: {
      ok: true,
      batch: { id: 'batch-0' },
      changed: ['title-1', 'next-button'],
      summary: 'Set focus order (slide-1)',
    },
  },
  execute(session, input) {
    const args: { slideId: string; layerId?: string; objectIds: unknown } = {
      slideId: String(input.slideId),
      objectIds: input.objectIds,
    };
    if (typeof input.layerId === 'string') args.layerId = input.layerId;
    return planAnswer(session, setFocusOrder(session.doc, args));
  },
};

/** The new course with its slide, objects and blocks under ids that were never issued in this course. */
function mintNewCourse(session: Parameters<ToolDefinition['execute']>[0], input: Record<string, unknown>): JsonObject {
  const doc = session.doc;
  const course = createCourse({
    layoutModel: input.layoutModel,
    title: input.title,
    slideSize: input.slideSize,
    width: input.width,
    height: input.height,
    courseId: typeof doc.id === 'string' && doc.id !== '' ? doc.id : 'new-course-1',
  });
  const ids = session.log.idAllocator(doc);
  const slide = (course.slides as JsonObject[])[0]!;
  slide.id = ids.next('slide');
  course.startSlideId = slide.id;
  for (const list of ['objects', 'blocks'] as const) {
    const items = slide[list];
    if (Array.isArray(items))
      for (const item of items as JsonObject[]) item.id = ids.next(list === 'objects' ? 'object' : 'block');
  }
  return course;
}

export const createCourseTool: ToolDefinition = {
  name: 'create_course',
  title: 'Create course',
  kind: 'write',
  description:
    'Replaces the open course’s content by a new empty course with one starter slide, keeping the course id; slideSize 16:9, 4:3, 9:16 or custom with width and height (100 to 10000 pixels). Example: {"layoutModel": "fixed", "title": "Fire drill", "slideSize": "16:9"}',
  inputSchema: objectSchema(
    {
      layoutModel: { type: 'string', enum: ['fixed', 'flow', 'blocks'], description: 'the canvas model' },
      title: text('the course title'),
      slideSize: { type: 'string', enum: ['16:9', '4:3', '9:16', 'custom'], description: 'the slide size' },
      width: { type: 'number', description: 'slide width in pixels (100 to 10000)' },
      height: { type: 'number', description: 'slide height in pixels (100 to 10000)' },
    },
    ['layoutModel'],
  ),
  example: {
    input: { layoutModel: 'fixed', title: 'Fire drill', slideSize: '16:9' },
    output: {
      ok: true,
      batch: { id: 'batch-0' },
      changed: ['course-safety', 'new-slide-1'],
      summary: 'Create course "Fire drill" (fixed, 16:9)',
    },
  },
  execute(session, input) {
    const doc = session.doc;
    let course: JsonObject;
    try {
      course = mintNewCourse(session, input);
    } catch (error) {
      // The size messages end in their own hint; the tool's hint names the two fields.
      if (error instanceof InvalidOperationError && /^Custom slide size requires/.test(error.message))
        throw new InvalidOperationError(
          `${error.message.replace(/ Try:.*$/, '')} Try: pass width (for example 1920) and height (for example 1080).`,
        );
      throw error;
    }
    const ops: DocumentOperation[] = [];
    // Omissions go first so no removed construct is left with one attached.
    const keys = Object.keys(doc).sort((a, b) => Number(b === 'omissions') - Number(a === 'omissions'));
    for (const key of keys) {
      if (key === 'id' || Object.prototype.hasOwnProperty.call(course, key)) continue;
      ops.push({ kind: 'set', target: DOC, prop: [key], before: doc[key], after: undefined });
    }
    // Slides keep their ids for life, so the old ones are removed and the new one inserted.
    const oldSlides = Array.isArray(doc.slides) ? doc.slides : [];
    for (let i = oldSlides.length - 1; i >= 0; i--)
      ops.push({ kind: 'remove', target: DOC, prop: ['slides'], index: i, value: oldSlides[i] as JsonValue });
    for (const [key, value] of Object.entries(course)) {
      if (key === 'id') continue;
      if (key === 'slides') {
        ops.push({ kind: 'insert', target: DOC, prop: ['slides'], index: 0, value: (value as JsonValue[])[0]! });
        continue;
      }
      ops.push({ kind: 'set', target: DOC, prop: [key], before: doc[key], after: value as JsonValue });
    }
    const size = input.slideSize ?? '16:9';
    const slideId = String(course.startSlideId);
    return {
      label: `Create course ${JSON.stringify(course.title)} (${String(input.layoutModel)}, ${String(size)})`,
      ops,
      changed: [String(course.id), slideId],
      data: { courseId: course.id, startSlideId: slideId },
    };
  },
};

export const setCourseTitleTool: ToolDefinition = {
  name: 'set_course_title',
  title: 'Set course title',
  kind: 'write',
  description: 'Sets the course title. Example: {"title": "Fire safety basics"}',
  inputSchema: objectSchema({ title: text('the course title') }, ['title']),
  example: {
    input: { title: 'Fire safety basics' },
    output: { ok: true, batch: { id: 'batch-0' }, changed: ['course-safety'], summary: 'Update course title' },
  },
  execute(session, input) {
    return planAnswer(session, setCourseTitle(session.doc, { title: input.title }));
  },
};

export const STRUCTURE_TOOLS: ToolDefinition[] = [
  addSectionTool,
  addSlideTool,
  moveSlideToolDef,
  deleteSlideTool,
  deleteSectionTool,
  duplicateSlideTool,
  duplicateSectionTool,
  configureSlideTool,
  setSlidesDurationTool,
  setSlideTransitionTool,
  setFocusOrderTool,
  createCourseTool,
  setCourseTitleTool,
];

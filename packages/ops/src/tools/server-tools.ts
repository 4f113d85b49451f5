// The tools the connection server answers itself, outside the course-tool catalogue. The server's
// tool list and the assistant workspace set-up both read this table, so names and kinds agree.
import type { InputSchema } from './schema';
import type { ToolKind } from './registry';

export interface ServerToolDefinition {
  name: string;
  title: string;
  kind: ToolKind;
  description: string;
  inputSchema: InputSchema;
}

const slideId = { type: 'string', minLength: 1, maxLength: 200, description: 'a slide id from get_outline' } as const;

export const SERVER_TOOLS: readonly ServerToolDefinition[] = [
  {
    name: 'list_projects',
    title: 'List projects',
    kind: 'read',
    description:
      'Lists the course folders under the projects folders Pelmar was connected with: each with its name, folder, course file, last change, whether it is the course open in Pelmar and whether another writer holds it. Example: {}',
    inputSchema: { type: 'object', properties: {}, additionalProperties: false },
  },
  {
    name: 'open_project',
    title: 'Open project',
    kind: 'read',
    description:
      'Opens a course folder (or its course file) from list_projects in Pelmar when no course is open there; it never replaces the course the person has open. Example: {"project": "/home/ana/Documents/Pelmar Projects/Safety"}',
    inputSchema: {
      type: 'object',
      properties: {
        project: {
          type: 'string',
          minLength: 1,
          maxLength: 4096,
          description: 'a folder or course file from list_projects',
        },
      },
      required: ['project'],
      additionalProperties: false,
    },
  },
  {
    name: 'render_slide',
    title: 'Render slide',
    kind: 'read',
    description:
      'Renders one slide of the open course as a PNG image, as the editor preview shows it, without touching the Pelmar window. Example: {"slideId": "slide-1"}',
    inputSchema: {
      type: 'object',
      properties: {
        slideId,
        maxSize: { type: 'integer', minimum: 64, maximum: 2560, description: 'longest side in pixels (default 1280)' },
      },
      required: ['slideId'],
      additionalProperties: false,
    },
  },
  {
    name: 'get_image_style_samples',
    title: 'Get image style samples',
    kind: 'read',
    description:
      'Returns small PNG copies of the course\'s images, largest shown first, with their asset ids and alt text, so new images can match their style. Example: {"count": 4}',
    inputSchema: {
      type: 'object',
      properties: {
        count: { type: 'integer', minimum: 1, maximum: 8, description: 'how many images (default 4)' },
      },
      additionalProperties: false,
    },
  },
  {
    name: 'accessibility_scan',
    title: 'Accessibility scan',
    kind: 'read',
    description:
      'Runs the pre-publish accessibility check on one slide or the whole course and lists its rules and findings. Example: {"slideId": "slide-1"}',
    inputSchema: {
      type: 'object',
      properties: { slideId: { ...slideId, description: 'one slide; leave out for every slide' } },
      additionalProperties: false,
    },
  },
  {
    name: 'save_project',
    title: 'Save project',
    kind: 'write',
    description:
      'Asks Pelmar to save the open course; a course that was never saved gets a new folder in the default projects folder. Example: {"name": "Safe Following Distance"}',
    inputSchema: {
      type: 'object',
      properties: {
        name: {
          type: 'string',
          minLength: 1,
          maxLength: 4096,
          description: 'folder name for a course that was never saved',
        },
      },
      additionalProperties: false,
    },
  },
  {
    name: 'play_slide',
    title: 'Play slide',
    kind: 'read',
    description:
      'Plays one slide off-screen from its start for up to 60 seconds of course time, optionally clicking named objects in order, and reports what happened with a PNG of the end. Example: {"slideId": "slide-1", "seconds": 5, "click": ["Next button"]}',
    inputSchema: {
      type: 'object',
      properties: {
        slideId,
        seconds: { type: 'number', minimum: 0, maximum: 60, description: 'course time to play (default 10)' },
        click: {
          type: 'array',
          maxItems: 20,
          items: { type: 'string', minLength: 1, maxLength: 1024, description: 'an object id or name' },
          description: 'objects to click, in order',
        },
      },
      required: ['slideId'],
      additionalProperties: false,
    },
  },
  {
    name: 'open_preview',
    title: 'Open preview',
    kind: 'read',
    description:
      'Opens Preview in the Pelmar window at one slide so the person can watch it. Example: {"slideId": "slide-1"}',
    inputSchema: { type: 'object', properties: { slideId }, required: ['slideId'], additionalProperties: false },
  },
];

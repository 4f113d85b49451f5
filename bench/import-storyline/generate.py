# Generates one course as a .story project and as its published package:
# 300 slides of about 40 objects with states, triggers and rich text, and 150 MB of media.
import json, os, random, struct, sys, zipfile, zlib
from xml.sax.saxutils import escape, quoteattr

random.seed(5)
story_path, published_path = sys.argv[1], sys.argv[2]
SLIDES, OBJECTS, MEDIA_BYTES, MEDIA_FILES = 300, 40, 150 * 1024 * 1024, 600
if os.environ.get('PELMAR_BENCH_QUICK'):  # one small course for a quick run
    SLIDES, OBJECTS, MEDIA_BYTES, MEDIA_FILES = 30, 10, 1024 * 1024, 20
words = ['alpha', 'beta', 'gamma', 'delta', 'course', 'learner', 'module', 'review', 'answer', 'choose']

def png(size):
    ihdr = struct.pack('>IIBBBBB', 64, 64, 8, 2, 0, 0, 0)
    head = b'\x89PNG\r\n\x1a\n' + struct.pack('>I', 13) + b'IHDR' + ihdr + struct.pack('>I', zlib.crc32(b'IHDR' + ihdr))
    return head + os.urandom(size - len(head))

media = []
each = MEDIA_BYTES // MEDIA_FILES
for i in range(MEDIA_FILES):
    media.append((f'm{i}', 'png' if i % 2 == 0 else 'mp3', png(each) if i % 2 == 0 else b'ID3' + os.urandom(each - 3)))

def sentence():
    return ' '.join(random.choice(words) for _ in range(8))

with zipfile.ZipFile(story_path, 'w', zipfile.ZIP_DEFLATED) as z:
    rels, ids = [], []
    for s in range(SLIDES):
        rid = f'rId{s + 1}'
        ids.append(rid)
        rels.append(f'<Relationship Id="{rid}" Type="slide" Target="slides/slide{s + 1}.xml"/>')
        shapes = []
        for o in range(OBJECTS):
            g = f'obj-{s}-{o}'
            loc = f'<loc l="{o * 5}" t="{o * 3}" r="{o * 5 + 120}" b="{o * 3 + 40}"/>'
            if o % 4 == 0:
                doc = f'<Document><Block Justification="left"><Span Text={quoteattr(sentence())} FontSize="18" Bold="true"/><Span Text=" %Score%"/></Block></Document>'
                shapes.append(f'<textBox g="{g}" name="Text {o}">{loc}<text>{escape(doc)}</text></textBox>')
            elif o % 4 == 1:
                shapes.append(f'<rect g="{g}">{loc}<solidFill><srgbClr val="3366CC"/></solidFill><stateLst><state name="Hover" defG="{g}-h"><shapeLst><rect g="{g}-h"/></shapeLst></state></stateLst></rect>')
            elif o % 4 == 2:
                target = f'<slide jumpG="slide-{(s + 1) % SLIDES}"/>'
                shapes.append(f'<btn g="{g}">{loc}<plain>Go {o}</plain><trigLst><trig g="trig-{s}-{o}"><data event="OnClick" action="jumpToSlide" actSubType="spec">{target}</data></trig></trigLst></btn>')
            else:
                shapes.append(f'<ellipse g="{g}">{loc}</ellipse>')
        z.writestr(f'story/slides/slide{s + 1}.xml', f'<sld g="slide-{s}" name="Slide {s + 1}"><shapeLst>{"".join(shapes)}</shapeLst><sldLayerLst><sldLayer g="layer-{s}" name="Popup"/></sldLayerLst></sld>')
    scenes = ''.join(f'<scene g="scene-{k}" name="Scene {k + 1}"><sldIdLst>{"".join(f"<sldId>{r}</sldId>" for r in ids[k * 30:(k + 1) * 30])}</sldIdLst></scene>' for k in range(SLIDES // 30))
    z.writestr('story/story.xml', f'<story g="bench-course" UseNewFontScaling="true"><propLst><prop id="15"><sz w="1280" h="720"/></prop></propLst><varLst><var g="v-score" name="Score" dataType="num" type="user" val="0"/></varLst><sceneLst>{scenes}</sceneLst></story>')
    z.writestr('story/_rels/story.xml.rels', f'<Relationships>{"".join(rels)}</Relationships>')
    z.writestr('docProps/summary.xml', '<properties><title>Benchmark course</title></properties>')
    for name, ext, data in media:
        z.writestr(zipfile.ZipInfo(f'story/media/{name}.{ext}'), data, zipfile.ZIP_STORED)

def provide(kind, value):
    return "window.globalProvideData('%s', '%s');" % (kind, json.dumps(value).replace('\\', '\\\\').replace("'", "\\'"))

with zipfile.ZipFile(published_path, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('story.html', '<html><!-- Created using Storyline 360 - http://www.articulate.com --><body></body></html>')
    z.writestr('meta.xml', '<meta><project title="Benchmark course"><application name="Articulate Storyline" version="3.91"/></project></meta>')
    z.writestr('story_content/frame.xml', '<frame><colorschemes><colorscheme name="Bench"><color_group name="base"><color name="bg" fill="#FFFFFF"/></color_group></colorscheme></colorschemes></frame>')
    assets = [{'id': i, 'url': f'story_content/{name}.{ext}', **({'imageType': 'png'} if ext == 'png' else {})} for i, (name, ext, _) in enumerate(media)]
    slides = [{'id': f'slide{s}', 'title': f'Slide {s + 1}'} for s in range(SLIDES)]
    z.writestr('html5/data/js/data.js', provide('data', {'projectId': 'bench', 'scenes': [{'id': 'scene', 'title': 'Scene', 'slides': slides}], 'variables': [{'name': 'Score', 'type': 'number', 'value': 0}], 'assetLib': assets}))
    for s in range(SLIDES):
        objects = []
        for o in range(OBJECTS):
            oid = f'o{s}_{o}'
            obj = {'kind': 'vectorshape', 'accType': ['text', 'button', 'image', 'text'][o % 4], 'id': oid, 'xPos': o * 5, 'yPos': o * 3, 'width': 120, 'height': 40, 'depth': o,
                   'states': [{'name': '_default'}, {'name': '_default_Hover'}],
                   'textLib': [{'kind': 'textdata', 'linkId': f'txt__default_{oid}', 'vartext': {'blocks': [{'spans': [{'text': sentence() + ' %Score%', 'style': {'fontSize': 18, 'fontIsBold': True}}], 'style': {'justification': 'left'}}]}}]}
            if o % 4 == 2:
                obj['imagelib'] = [{'assetId': (s * 2) % MEDIA_FILES}]
            if o % 4 == 1:
                obj['events'] = [{'kind': 'onrelease', 'actions': [{'kind': 'gotoplay', 'objRef': {'type': 'string', 'value': f'_player.scene.slide{(s + 1) % SLIDES}'}}]}]
            objects.append(obj)
        z.writestr(f'html5/data/js/slide{s}.js', provide('slide', {'width': 1280, 'height': 720, 'slideLayers': [{'isBaseLayer': True, 'objects': objects, 'timeline': {'duration': 5000}}]}))
    for name, ext, data in media:
        z.writestr(zipfile.ZipInfo(f'story_content/{name}.{ext}'), data, zipfile.ZIP_STORED)

// SPDX-License-Identifier: MIT
#include "FormLoader.h"

#include "Application.h"
#include "Controls.h"
#include "Dialogs.h"
#include "FormReader.h"
#include "Forms.h"
#include "Menus.h"
#include "NoticeBar.h"
#include "RichEdit.h"
#include "StatusBar.h"
#include "Timer.h"
#include "ToolBar.h"

#include <QFile>
#include <QHash>
#include <QMetaMethod>
#include <QMetaProperty>

#include <functional>

namespace {

// Stands between a component's event and the form's handler, so that every
// handler runs through the application's one error handler.
class EventBinding : public QObject
{
    Q_OBJECT

public:
    // The component is the parent, so the binding dies with it. The method is an index into the
    // form's whole method table, inherited methods included, as metacall expects.
    EventBinding(QObject *component, QObject *form, int method)
        : QObject(component), m_form(form), m_method(method)
    { }

public slots:
    // The arguments follow Qt's metacall layout: entry 0 is the place for a return value, null
    // because it is dropped, and each later entry points to one argument. In closeQuery the
    // pointer leads to the emitter's own bool, so what the handler writes there reaches it.
    void notify(QObject *Sender) { invoke({nullptr, &Sender}); }
    void closeQuery(QObject *Sender, bool &CanClose) { invoke({nullptr, &Sender, &CanClose}); }
    void named(QObject *Sender, const QString &Name)
    {
        invoke({nullptr, &Sender, const_cast<QString *>(&Name)});
    }

private:
    void invoke(std::initializer_list<void *> arguments)
    {
        QList<void *> argv(arguments);
        Application->Dispatch([&] {
            QMetaObject::metacall(m_form, QMetaObject::InvokeMetaMethod, m_method, argv.data());
        });
    }

    QObject *m_form;
    int m_method;
};

using Factory = std::function<QObject *()>;

// Maps the class names a description may use to functions that make the objects. These start with
// no parent; place() gives them one. A new component class must be listed here, or create()
// refuses it as unknown.
const QHash<QByteArray, Factory> &componentClasses()
{
    static const QHash<QByteArray, Factory> classes {
            {"TMainMenu", [] { return new TMainMenu; }},
            {"TMenuItem", [] { return new TMenuItem; }},
            {"TToolBar", [] { return new TToolBar; }},
            {"TToolButton", [] { return new TToolButton; }},
            {"TImageList", [] { return new TImageList; }},
            {"TRichEdit", [] { return new TRichEdit; }},
            {"TStatusBar", [] { return new TStatusBar; }},
            {"TNoticeBar", [] { return new TNoticeBar; }},
            {"TOpenDialog", [] { return new TOpenDialog; }},
            {"TSaveDialog", [] { return new TSaveDialog; }},
            {"TFontDialog", [] { return new TFontDialog; }},
            {"TColorDialog", [] { return new TColorDialog; }},
            {"TFindDialog", [] { return new TFindDialog; }},
            {"TReplaceDialog", [] { return new TReplaceDialog; }},
            {"TTimer", [] { return new TTimer; }},
            {"TLabel", [] { return new TLabel; }},
            {"TPanel", [] { return new TPanel; }},
            {"TImage", [] { return new TImage; }},
    };
    return classes;
}

// Holds the state of one load and is used for one run(). The tree is walked depth first;
// references between components are put off in m_fixups until every name is known.
class Loader
{
public:
    Loader(TForm *form, QString fileName) : m_form(form), m_fileName(std::move(fileName)) { }

    void run()
    {
        // The whole description is parsed before the form is touched, so an unreadable file or a
        // syntax error leaves the form as it was.
        QFile file(m_fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EDescriptionError(m_fileName, 0, QStringLiteral("cannot read the description"));
        const DfmObject root = parseDescription(m_fileName, file.readAll());

        // metaObject() is virtual, so while a base constructor runs it would name the base class
        // and this check would fail: load a form from its own class's constructor or later. The
        // match is exact, so a description of a base class is refused.
        const QByteArray className = m_form->metaObject()->className();
        if (root.className != className)
            fail(root.line,
                 QStringLiteral("the description is of class '%1', not '%2'")
                         .arg(QString::fromLatin1(root.className), QString::fromLatin1(className)));
        m_form->setObjectName(root.name);
        m_components.insert(root.name, m_form);

        setProperties(m_form, root.properties);
        for (const DfmObject &child : root.children)
            create(child, m_form);
        // Only now does each name have its object: a property near the top may refer to a
        // component described further down.
        for (const auto &fixup : std::as_const(m_fixups))
            fixup();
        fillFields(root.line);

        for (QObject *component : std::as_const(m_created)) {
            if (auto *c = dynamic_cast<TComponent *>(component))
                c->Loaded();
        }
        m_form->Loaded();
        // OnCreate comes last, when the references, fields and handlers are all in place, so its
        // handler may use any component.
        emit m_form->OnCreate(m_form);
    }

private:
    [[noreturn]] void fail(int line, const QString &what) const
    {
        throw EDescriptionError(m_fileName, line, what);
    }

    void create(const DfmObject &object, QObject *parent)
    {
        const Factory factory = componentClasses().value(object.className);
        if (!factory)
            fail(object.line,
                 QStringLiteral("unknown class '%1'").arg(QString::fromLatin1(object.className)));
        // Names are unique over the whole form, not per container: a Label1 in each of two panels
        // is an error.
        if (m_components.contains(object.name))
            fail(object.line, QStringLiteral("duplicate name '%1'").arg(object.name));
        QObject *component = factory();
        component->setObjectName(object.name);
        // Placing comes before the properties, so that geometry is set within the final container,
        // and so that the object has its place before its own properties can throw. The name is
        // entered before the children are made, so none of them can take it.
        place(component, parent);
        m_components.insert(object.name, component);
        m_created.append(component);

        setProperties(component, object.properties);
        for (const DfmObject &child : object.children)
            create(child, component);
    }

    // Puts a component where its place in the tree says: an item into its
    // menu, a control into its container, anything else into the form.
    void place(QObject *component, QObject *parent)
    {
        if (auto *item = qobject_cast<TMenuItem *>(component)) {
            item->setParent(m_form);
            if (auto *menu = qobject_cast<TMainMenu *>(parent))
                menu->addItem(item);
            else if (auto *parentItem = qobject_cast<TMenuItem *>(parent))
                parentItem->addItem(item);
            return;
        }
        if (auto *widget = qobject_cast<QWidget *>(component)) {
            QWidget *container =
                    parent == m_form ? m_form->clientArea() : qobject_cast<QWidget *>(parent);
            widget->setParent(container);
            // Qt hides a widget when its parent changes, so it must be shown again. The properties
            // are set later, so one that hides the control still takes effect.
            widget->show();
            return;
        }
        component->setParent(m_form);
    }

    void setProperties(QObject *object, const QList<DfmProperty> &properties)
    {
        for (const DfmProperty &property : properties)
            setProperty(object, property);
    }

    // A name is tried as an event, then as a declared Qt property, then as one of the common
    // control properties. A class that declares a property of such a name itself, Width for
    // instance, therefore has its own one used.
    void setProperty(QObject *object, const DfmProperty &property)
    {
        const QMetaObject *meta = object->metaObject();
        const QByteArray name = property.name;

        if (bindEvent(object, property))
            return;

        // Only the first dot splits the name: Font.Height gives the head Font and the part Height,
        // while Font.A.B would look for a single part called A.B and fail.
        const qsizetype dot = name.indexOf('.');
        const QByteArray head = dot < 0 ? name : name.left(dot);
        const int index = meta->indexOfProperty(head.constData());
        if (index < 0) {
            if (dot < 0 && setControlProperty(object, property))
                return;
            fail(property.line,
                 QStringLiteral("unknown property '%1'").arg(QString::fromLatin1(name)));
        }
        const QMetaProperty target = meta->property(index);
        if (!target.isWritable())
            fail(property.line,
                 QStringLiteral("property '%1' cannot be set").arg(QString::fromLatin1(name)));

        if (dot >= 0) {
            // A part of a compound value, as Font.Height: read, change, write back.
            const QMetaObject *gadget = target.metaType().metaObject();
            const QByteArray part = name.mid(dot + 1);
            // A pointer to a QObject has a meta-object as well, but its value is a pointer and not
            // a gadget that can be changed in place, so its parts are refused.
            const int partIndex =
                    gadget && !(target.metaType().flags() & QMetaType::PointerToQObject)
                    ? gadget->indexOfProperty(part.constData())
                    : -1;
            if (partIndex < 0)
                fail(property.line,
                     QStringLiteral("unknown property '%1'").arg(QString::fromLatin1(name)));
            // This is a copy, so the change reaches the object only through write(), which sets
            // the property to the whole value. The parts not named keep what was read.
            QVariant whole = target.read(object);
            const QMetaProperty partProperty = gadget->property(partIndex);
            partProperty.writeOnGadget(whole.data(),
                                       convert(partProperty.metaType(), partProperty, property));
            write(object, target, whole, property);
            return;
        }

        if (target.metaType().flags() & QMetaType::PointerToQObject) {
            if (property.value.kind != DfmValue::Identifier)
                fail(property.line,
                     QStringLiteral("property '%1' takes a component name")
                             .arg(QString::fromLatin1(name)));
            m_fixups.append([this, object, target, property] {
                QObject *referenced = m_components.value(property.value.string);
                if (!referenced)
                    fail(property.line,
                         QStringLiteral("unknown component '%1'").arg(property.value.string));
                if (!target.write(object, QVariant::fromValue(referenced)))
                    fail(property.line,
                         QStringLiteral("component '%1' does not fit property '%2'")
                                 .arg(property.value.string, QString::fromLatin1(property.name)));
            });
            return;
        }
        write(object, target, convert(target.metaType(), target, property), property);
    }

    void write(QObject *object, const QMetaProperty &target, const QVariant &value,
               const DfmProperty &property)
    {
        // A setter may throw an Exception that knows nothing of the description; it is given the
        // file, line and property here. EDescriptionError derives from Exception and already has
        // its place, so it is caught first and passed on, or the message would carry the place
        // twice.
        try {
            if (!target.write(object, value))
                fail(property.line,
                     QStringLiteral("bad value for '%1'").arg(QString::fromLatin1(property.name)));
        } catch (const EDescriptionError &) {
            throw;
        } catch (const Exception &e) {
            fail(property.line,
                 QStringLiteral("%1: %2").arg(QString::fromLatin1(property.name), e.Message()));
        }
    }

    // The place and docking of a control, and the name a screen reader
    // gives it, which every control has.
    bool setControlProperty(QObject *object, const DfmProperty &property)
    {
        auto *control = qobject_cast<QWidget *>(object);
        if (!control)
            return false;
        const QByteArray &name = property.name;
        if (name == "Align") {
            const QMetaEnum align = QMetaEnum::fromType<Vcl::TAlign>();
            Controls::setAlign(control, Vcl::TAlign(enumValue(align, property)));
            return true;
        }
        if (name == "AccessibleName") {
            if (property.value.kind != DfmValue::String)
                fail(property.line, QStringLiteral("'AccessibleName' takes a string"));
            control->setAccessibleName(property.value.string);
            return true;
        }
        if (name != "Left" && name != "Top" && name != "Width" && name != "Height")
            return false;
        const int value = int(integer(property));
        // Left and Top move the rectangle and keep its size. With x 10 and width 100, Left = 30
        // leaves the width at 100, where QRect::setLeft would cut it to 80.
        QRect geometry = control->geometry();
        if (name == "Left")
            geometry.moveLeft(value);
        else if (name == "Top")
            geometry.moveTop(value);
        else if (name == "Width")
            geometry.setWidth(value);
        else
            geometry.setHeight(value);
        control->setGeometry(geometry);
        if (name == "Width" || name == "Height")
            control->setMinimumSize(0, 0);
        return true;
    }

    qint64 integer(const DfmProperty &property) const
    {
        if (property.value.kind != DfmValue::Integer)
            fail(property.line,
                 QStringLiteral("'%1' takes a number").arg(QString::fromLatin1(property.name)));
        return property.value.integer;
    }

    int enumValue(const QMetaEnum &enumerator, const DfmProperty &property) const
    {
        // Only an identifier is looked up; any other kind leaves ok false and fails. The flag is
        // needed because keyToValue answers -1 for an unknown key, which could also be a real
        // value.
        bool ok = false;
        const int value = property.value.kind == DfmValue::Identifier
                ? enumerator.keyToValue(property.value.string.toLatin1().constData(), &ok)
                : 0;
        if (!ok)
            fail(property.line,
                 QStringLiteral("unknown value '%1' for '%2'")
                         .arg(property.value.string, QString::fromLatin1(property.name)));
        return value;
    }

    QVariant convert(QMetaType type, const QMetaProperty &target, const DfmProperty &property) const
    {
        const DfmValue &value = property.value;
        const QString name = QString::fromLatin1(property.name);
        // Flags are tested first because Qt counts a flag type as an enum type too, and the enum
        // branch would refuse a set.
        if (target.isFlagType()) {
            if (value.kind != DfmValue::Set)
                fail(property.line, QStringLiteral("'%1' takes a set [...]").arg(name));
            const QMetaEnum enumerator = target.enumerator();
            // The keys are combined bit by bit: keys worth 1 and 4 give 5, and an empty set []
            // gives 0.
            int flags = 0;
            for (const QString &key : value.list) {
                bool ok = false;
                flags |= enumerator.keyToValue(key.toLatin1().constData(), &ok);
                if (!ok)
                    fail(property.line,
                         QStringLiteral("unknown value '%1' for '%2'").arg(key, name));
            }
            QVariant result(type);
            *static_cast<int *>(result.data()) = flags;
            return result;
        }
        if (target.isEnumType()) {
            QVariant result(type);
            *static_cast<int *>(result.data()) = enumValue(target.enumerator(), property);
            return result;
        }
        switch (type.id()) {
        case QMetaType::Int:
            return QVariant(int(integer(property)));
        case QMetaType::Bool:
            if (value.kind == DfmValue::Identifier
                && (value.string == u"True" || value.string == u"False"))
                return QVariant(value.string == u"True");
            fail(property.line, QStringLiteral("'%1' takes True or False").arg(name));
        case QMetaType::QString:
            if (value.kind != DfmValue::String)
                fail(property.line, QStringLiteral("'%1' takes a string").arg(name));
            return QVariant(value.string);
        case QMetaType::QStringList:
            if (value.kind != DfmValue::StringList)
                fail(property.line, QStringLiteral("'%1' takes a list of strings (...)").arg(name));
            return QVariant(value.list);
        case QMetaType::QColor: {
            // A default QColor is invalid, so a wrong kind, a number outside 0 to $FFFFFF and a
            // name that gives no colour all end at the one check below. For $00FF8000 the shifts
            // give red 0, green 128 and blue 255.
            QColor color;
            if (value.kind == DfmValue::Identifier)
                color = Vcl::colorByName(value.string);
            else if (value.kind == DfmValue::Integer && value.integer >= 0
                     && value.integer <= 0xFFFFFF)
                // $00BBGGRR, blue in the high byte.
                color = QColor(int(value.integer & 0xFF), int(value.integer >> 8 & 0xFF),
                               int(value.integer >> 16 & 0xFF));
            if (!color.isValid())
                fail(property.line, QStringLiteral("unknown colour for '%1'").arg(name));
            return QVariant(color);
        }
        case QMetaType::QVariantList: {
            if (value.kind != DfmValue::Collection)
                fail(property.line, QStringLiteral("'%1' takes a collection <...>").arg(name));
            QVariantList items;
            // Each item becomes a map from property name to value, with numbers as 64-bit integers
            // and strings and identifiers as text, so True arrives as the string True. A name
            // given twice keeps its last value, and the names are not checked here.
            for (const QList<DfmProperty> &item : value.items) {
                QVariantMap map;
                for (const DfmProperty &p : item) {
                    if (p.value.kind == DfmValue::Integer)
                        map.insert(QString::fromLatin1(p.name), p.value.integer);
                    else
                        map.insert(QString::fromLatin1(p.name), p.value.string);
                }
                items.append(map);
            }
            return items;
        }
        default:
            fail(property.line, QStringLiteral("property '%1' cannot be described").arg(name));
        }
    }

    // False means that the component has no signal of this name, so the line is tried as a
    // property next. Once a signal is found, every mismatch throws.
    bool bindEvent(QObject *component, const DfmProperty &property)
    {
        const QMetaObject *meta = component->metaObject();
        QMetaMethod event;
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (m.methodType() == QMetaMethod::Signal && m.name() == property.name) {
                event = m;
                break;
            }
        }
        if (!event.isValid())
            return false;
        if (property.value.kind != DfmValue::Identifier)
            fail(property.line,
                 QStringLiteral("event '%1' takes a handler name")
                         .arg(QString::fromLatin1(property.name)));

        const QByteArray handlerName = property.value.string.toLatin1();
        const QMetaObject *formMeta = m_form->metaObject();
        int handler = -1;
        // The search starts past TForm's own methods, so a description can bind only slots
        // declared in classes derived from TForm, not inherited ones such as QObject::deleteLater.
        // The index stays absolute, as EventBinding needs it.
        for (int i = TForm::staticMetaObject.methodCount(); i < formMeta->methodCount(); ++i) {
            const QMetaMethod m = formMeta->method(i);
            if (m.methodType() == QMetaMethod::Slot && m.name() == handlerName) {
                handler = i;
                break;
            }
        }
        if (handler < 0)
            fail(property.line, QStringLiteral("unknown handler '%1'").arg(property.value.string));
        // The types must be equal, because metacall passes bare pointers and checks nothing: a
        // handler expecting other arguments would read them as the wrong type.
        if (formMeta->method(handler).parameterTypes() != event.parameterTypes())
            fail(property.line,
                 QStringLiteral("handler '%1' does not fit event '%2'")
                         .arg(property.value.string, QString::fromLatin1(property.name)));

        auto *binding = new EventBinding(component, m_form, handler);
        const QMetaObject &bindingMeta = EventBinding::staticMetaObject;
        // Starting at methodOffset() leaves out QObject's own slots. The slot is chosen by its
        // parameters: an event with (QObject *, bool &) gets closeQuery. An event with a new
        // signature needs a slot of its own in EventBinding.
        for (int i = bindingMeta.methodOffset(); i < bindingMeta.methodCount(); ++i) {
            const QMetaMethod slot = bindingMeta.method(i);
            if (slot.parameterTypes() == event.parameterTypes()) {
                // The direct connection runs the handler inside the emit, so a CanClose it clears
                // is seen by the emitter as soon as the emit returns.
                QObject::connect(component, event, binding, slot, Qt::DirectConnection);
                return true;
            }
        }
        fail(property.line,
             QStringLiteral("event '%1' cannot be bound").arg(QString::fromLatin1(property.name)));
    }

    // The form's component fields: every one must be in the description, and
    // of its class.
    void fillFields(int line)
    {
        const QMetaObject *meta = m_form->metaObject();
        // The fields are the properties declared below TForm whose type is a pointer to a QObject
        // class; others are skipped. Each takes the component of its own name, so renaming one
        // side alone makes the load fail.
        for (int i = TForm::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
            const QMetaProperty field = meta->property(i);
            if (!(field.metaType().flags() & QMetaType::PointerToQObject))
                continue;
            QObject *component = m_components.value(QString::fromLatin1(field.name()));
            if (!component)
                fail(line,
                     QStringLiteral("the description has no component '%1'")
                             .arg(QString::fromLatin1(field.name())));
            if (!field.write(m_form, QVariant::fromValue(component)))
                fail(line,
                     QStringLiteral("component '%1' is not a %2")
                             .arg(QString::fromLatin1(field.name()),
                                  QString::fromLatin1(field.typeName())));
        }
    }

    TForm *m_form;
    QString m_fileName;
    QHash<QString, QObject *> m_components;
    QList<QObject *> m_created;
    QList<std::function<void()>> m_fixups;
};

} // namespace

// The class info lookup covers base classes, so a derived form without a Description of its own
// finds its base's; if that describes the base class, run() then refuses it because the class
// names differ.
void FormLoader::load(TForm *form)
{
    const QMetaObject *meta = form->metaObject();
    const int info = meta->indexOfClassInfo("Description");
    if (info < 0)
        throw Exception(QStringLiteral("%1 names no description")
                                .arg(QString::fromLatin1(meta->className())));
    load(form, QString::fromUtf8(meta->classInfo(info).value()));
}

void FormLoader::load(TForm *form, const QString &fileName)
{
    Loader(form, fileName).run();
}

#include "FormLoader.moc"
